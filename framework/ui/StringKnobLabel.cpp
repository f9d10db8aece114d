#include "StringKnobLabel.h"

#include <QLabel>

namespace Media {

StringKnobLabel::StringKnobLabel(QObject *parent, Ptr<StringKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    connect(knob.data(), SIGNAL(valueChanged(QString)), label, SLOT(setText(QString)));
}

void StringKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setText(state.text);
}

} // namespace Media
