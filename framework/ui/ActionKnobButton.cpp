#include "ActionKnobButton.h"

#include <QPushButton>

namespace Media {

ActionKnobButton::ActionKnobButton(QObject *parent, Ptr<ActionKnob> knob, QPushButton *button)
    : KnobWidget(parent, knob, button)
{
    connect(button, SIGNAL(clicked()), knob.data(), SLOT(requestAction()));
}

} // namespace Media
