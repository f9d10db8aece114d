#include "IntKnobLabel.h"

#include <QLabel>

namespace Media {

IntKnobLabel::IntKnobLabel(QObject *parent, Ptr<IntKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    connect(knob.data(), &IntKnob::valueChanged, label, qOverload<int>(&QLabel::setNum));
}

void IntKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setNum(state.intValue);
}

} // namespace Media
