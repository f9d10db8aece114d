/*
 * Declares a knob that holds one boolean, with a direct setter, a request path listeners may take
 * over, and change and request signals.
 */
#pragma once

#include "Knob.h"

namespace Media {

// An on/off knob. Thread: as Knob.
class BoolKnob : public Knob
{
    Q_OBJECT
public:
    BoolKnob(const QString &name, bool value);
    BoolKnob(const QString &name, bool value, Ptr<Panel> panel);

    bool value() const { return current; }
    bool setValue(bool v);

    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(bool v);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(bool value);
    void valueChanged(bool value);

private:
    // Compared on every set and request before anything is stored.
    bool current;
};

} // namespace Media

MEDIA_DECLARE_PTR(BoolKnob)
