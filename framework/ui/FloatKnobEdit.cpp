#include "FloatKnobEdit.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalBlocker>

namespace Media {

FloatKnobEdit::FloatKnobEdit(QObject *parent, Ptr<FloatKnob> knob, QLineEdit *lineEdit)
    : KnobWidget(parent, knob, lineEdit)
    , lineEdit(lineEdit)
    , validator(new QDoubleValidator(lineEdit))
{
    validator->setLocale(numberLocale());
    validator->setNotation(QDoubleValidator::StandardNotation);
    lineEdit->setValidator(validator);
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

void FloatKnobEdit::onValueChanged(double value)
{
    const QSignalBlocker quiet(lineEdit);
    lineEdit->setText(QString::number(value, 'f', 6));
}

void FloatKnobEdit::onMinValueChanged(double value)
{
    validator->setBottom(value);
}

void FloatKnobEdit::onMaxValueChanged(double value)
{
    validator->setTop(value);
}

void FloatKnobEdit::onEditingFinished()
{
    if (!lineEdit->isModified())
        return;
    lineEdit->setModified(false);
    bool ok = false;
    const double value = numberLocale().toDouble(lineEdit->text(), &ok);
    if (ok)
        emit valueRequested(value);
}

} // namespace Media
