#include "IntKnobEdit.h"

#include "NumberText.h"
#include "NumberTextValidator.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSignalBlocker>

namespace Media {

IntKnobEdit::IntKnobEdit(QObject *parent, Ptr<IntKnob> knob, QLineEdit *lineEdit)
    : KnobWidget(parent, knob, lineEdit)
    , lineEdit(lineEdit)
    , validator(new QIntValidator(lineEdit))
{
    NumberTextValidator::install(lineEdit, validator);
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

void IntKnobEdit::showKnobValue()
{
    onValueChanged(value);
}

void IntKnobEdit::onValueChanged(int v)
{
    value = v;
    const QSignalBlocker quiet(lineEdit);
    lineEdit->setText(QString::number(v));
}

void IntKnobEdit::onMinValueChanged(int v)
{
    validator->setBottom(v);
}

void IntKnobEdit::onMaxValueChanged(int v)
{
    validator->setTop(v);
}

void IntKnobEdit::onEditingFinished()
{
    if (!lineEdit->isModified())
        return;
    lineEdit->setModified(false);
    int typed = 0;
    if (NumberText::readInt(lineEdit->text(), &typed))
        emit valueRequested(typed);
    else
        showKnobValue();
}

} // namespace Media
