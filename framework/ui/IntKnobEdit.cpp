#include "IntKnobEdit.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>

namespace Media {

IntKnobEdit::IntKnobEdit(QObject *parent, Ptr<IntKnob> knob, QLineEdit *lineEdit)
    : KnobWidget(parent, knob, lineEdit)
    , lineEdit(lineEdit)
    , validator(new QIntValidator(lineEdit))
{
    validator->setLocale(numberLocale());
    lineEdit->setValidator(validator);
    IntKnob *k = knob.data();
    connect(k, &IntKnob::valueChanged, this, &IntKnobEdit::onValueChanged);
    connect(k, &IntKnob::minValueChanged, this, &IntKnobEdit::onMinValueChanged);
    connect(k, &IntKnob::maxValueChanged, this, &IntKnobEdit::onMaxValueChanged);
    connect(lineEdit, &QLineEdit::editingFinished, this, &IntKnobEdit::onEditingFinished);
    connect(this, &IntKnobEdit::valueRequested, k, &IntKnob::requestValue);
}

void IntKnobEdit::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    validator->setRange(state.intMin, state.intMax);
    onValueChanged(state.intValue);
}

void IntKnobEdit::onValueChanged(int value)
{
    const QSignalBlocker quiet(lineEdit);
    lineEdit->setText(QString::number(value));
}

void IntKnobEdit::onMinValueChanged(int value)
{
    validator->setBottom(value);
}

void IntKnobEdit::onMaxValueChanged(int value)
{
    validator->setTop(value);
}

void IntKnobEdit::onEditingFinished()
{
    if (!lineEdit->isModified())
        return;
    lineEdit->setModified(false);
    bool ok = false;
    const int value = numberLocale().toInt(lineEdit->text(), &ok);
    if (ok)
        emit valueRequested(value);
}

} // namespace Media
