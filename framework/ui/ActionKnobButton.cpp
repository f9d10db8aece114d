#include "ActionKnobButton.h"

#include <QPushButton>

namespace Media {

ActionKnobButton::ActionKnobButton(QObject *parent, Ptr<ActionKnob> knob, QPushButton *button)
    : KnobWidget(parent, knob, button)
{
    // By signature, without a slot object: see KnobWidget.h.
    connect(button, SIGNAL(clicked()), knob.data(), SLOT(requestAction()));
}

} // namespace Media
