#include "IntKnobLabel.h"

#include <QLabel>

namespace Media {

IntKnobLabel::IntKnobLabel(QObject *parent, Ptr<IntKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    connect(knob.data(), SIGNAL(valueChanged(int)), label, SLOT(setNum(int)));
}

void IntKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setNum(state.intValue);
}

} // namespace Media
