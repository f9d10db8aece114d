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
    connect(k, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(k, SIGNAL(minValueChanged(int)), this, SLOT(onMinValueChanged(int)));
    connect(k, SIGNAL(maxValueChanged(int)), this, SLOT(onMaxValueChanged(int)));
    connect(lineEdit, &QLineEdit::editingFinished, this, &IntKnobEdit::onEditingFinished);
    connect(this, SIGNAL(valueRequested(int)), k, SLOT(requestValue(int)));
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
