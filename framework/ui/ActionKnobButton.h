#pragma once

#include "ActionKnob.h"
#include "KnobWidget.h"

class QPushButton;

namespace Media {

// An action knob on a push button: each click requests the action. GUI
// thread.
class ActionKnobButton : public KnobWidget
{
    Q_OBJECT
public:
    ActionKnobButton(QObject *parent, Ptr<ActionKnob> knob, QPushButton *button);
};

} // namespace Media
