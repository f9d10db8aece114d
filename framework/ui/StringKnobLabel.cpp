#include "StringKnobLabel.h"

#include <QLabel>

namespace Media {

StringKnobLabel::StringKnobLabel(QObject *parent, Ptr<StringKnob> knob, QLabel *label)
    : KnobWidget(parent, knob, label)
    , label(label)
{
    // Through this adaptor, so the connection goes with it while the knob lives.
    connect(knob.data(), SIGNAL(valueChanged(QString)), this, SLOT(onValueChanged(QString)));
}

void StringKnobLabel::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    label->setText(state.text);
}

void StringKnobLabel::onValueChanged(const QString &value)
{
    label->setText(value);
}

} // namespace Media
