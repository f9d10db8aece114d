#pragma once

#include "Knob.h"

namespace Media {

// Carries a pointer handed from the user interface to its engine (the widget
// an engine draws into). It does not own the pointer. Thread: as Knob.
class PointerKnob : public Knob
{
    Q_OBJECT
public:
    PointerKnob(const QString &name, void *value);
    PointerKnob(const QString &name, void *value, Ptr<Panel> panel);

    void *value() const { return current; }
    void *setValue(void *v);

    // Both ignore a variant that does not hold a pointer: the configuration
    // loads knobs whatever their persistent flag, and a stray entry must not
    // reset an engine's pointer to null.
    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(void *v);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(void *value);
    void valueChanged(void *value);

private:
    static bool toPointer(const QVariant &v, void **out);

    void *current;
};

} // namespace Media

MEDIA_DECLARE_PTR(PointerKnob)
