#pragma once

#include "Knob.h"

namespace Media {

// A counted trigger (a push button). counter numbers the last performed
// action, pending the one being requested: counter + 1 while idle, the
// requested number while actionRequested or variantRequested is emitted. The
// listener performs the action and acknowledges it with setValue(pending()).
// Never saved. Thread: as Knob.
class ActionKnob : public Knob
{
    Q_OBJECT
public:
    explicit ActionKnob(const QString &name);
    ActionKnob(const QString &name, Ptr<Panel> panel);

    int counter() const { return performed; }
    int pending() const { return requested; }
    // The acknowledgement of action n.
    int setValue(int n);

    void setVariant(const QVariant &v) override;

public slots:
    void requestAction();
    void requestActivated(int n);
    void requestVariant(const QVariant &v) override;

signals:
    void actionRequested();
    void actionPerformed();

private:
    int performed = 0;
    int requested = 1;
};

} // namespace Media

MEDIA_DECLARE_PTR(ActionKnob)
