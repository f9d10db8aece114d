#include "ActionKnobButton.h"

#include <QPushButton>

namespace Media {

ActionKnobButton::ActionKnobButton(QObject *parent, Ptr<ActionKnob> knob, QPushButton *button)
    : KnobWidget(parent, knob, button)
{
    connect(button, &QPushButton::clicked, knob.data(), &ActionKnob::requestAction);
}

} // namespace Media
