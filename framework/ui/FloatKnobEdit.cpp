#include "FloatKnobEdit.h"

#include "NumberText.h"
#include "NumberTextValidator.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalBlocker>

namespace Media {

FloatKnobEdit::FloatKnobEdit(QObject *parent, Ptr<FloatKnob> knob, QLineEdit *lineEdit)
    : KnobWidget(parent, knob, lineEdit)
    , lineEdit(lineEdit)
    , validator(new QDoubleValidator(lineEdit))
{
    validator->setNotation(QDoubleValidator::StandardNotation);
    NumberTextValidator::install(lineEdit, validator);
    FloatKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(double)), this, SLOT(onValueChanged(double)));
    connect(k, SIGNAL(minValueChanged(double)), this, SLOT(onMinValueChanged(double)));
    connect(k, SIGNAL(maxValueChanged(double)), this, SLOT(onMaxValueChanged(double)));
    connect(lineEdit, &QLineEdit::editingFinished, this, &FloatKnobEdit::onEditingFinished);
    connect(this, SIGNAL(valueRequested(double)), k, SLOT(requestValue(double)));
}

void FloatKnobEdit::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    validator->setBottom(state.minValue);
    validator->setTop(state.maxValue);
    onValueChanged(state.value);
}

void FloatKnobEdit::showKnobValue()
{
    onValueChanged(value);
}

void FloatKnobEdit::onValueChanged(double v)
{
    value = v;
    const QSignalBlocker quiet(lineEdit);
    lineEdit->setText(QString::number(v, 'f', 6));
}

void FloatKnobEdit::onMinValueChanged(double v)
{
    validator->setBottom(v);
}

void FloatKnobEdit::onMaxValueChanged(double v)
{
    validator->setTop(v);
}

void FloatKnobEdit::onEditingFinished()
{
    if (!lineEdit->isModified())
        return;
    lineEdit->setModified(false);
    double typed = 0;
    if (NumberText::readDouble(lineEdit->text(), &typed))
        emit valueRequested(typed);
    else
        showKnobValue();
}

} // namespace Media
