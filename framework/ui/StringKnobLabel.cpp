#include "StringKnobLabel.h"

#include <QLabel>

namespace Media {

StringKnobLabel::StringKnobLabel(QObject *parent, Ptr<StringKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    connect(knob.data(), &StringKnob::valueChanged, label, &QLabel::setText);
}

void StringKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setText(state.text);
}

} // namespace Media
