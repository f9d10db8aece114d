#include "FloatKnobLabel.h"

#include <QLabel>

namespace Media {

FloatKnobLabel::FloatKnobLabel(QObject *parent, Ptr<FloatKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    // Through this adaptor, so the connection goes with it while the knob lives.
    connect(knob.data(), SIGNAL(valueChanged(double)), this, SLOT(onValueChanged(double)));
}

void FloatKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setNum(state.value);
}

void FloatKnobLabel::onValueChanged(double value)
{
    label->setNum(value);
}

} // namespace Media
