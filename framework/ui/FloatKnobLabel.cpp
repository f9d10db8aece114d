#include "FloatKnobLabel.h"

#include <QLabel>

namespace Media {

FloatKnobLabel::FloatKnobLabel(QObject *parent, Ptr<FloatKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    connect(knob.data(), SIGNAL(valueChanged(double)), label, SLOT(setNum(double)));
}

void FloatKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setNum(state.value);
}

} // namespace Media
