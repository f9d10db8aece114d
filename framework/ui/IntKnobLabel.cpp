#include "IntKnobLabel.h"

#include <QLabel>

namespace Media {

IntKnobLabel::IntKnobLabel(QObject *parent, Ptr<IntKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    // Through this adaptor, so the connection goes with it while the knob lives.
    connect(knob.data(), SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
}

void IntKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setNum(state.intValue);
}

void IntKnobLabel::onValueChanged(int value)
{
    label->setNum(value);
}

} // namespace Media
