/*
 * Binds a string knob to a line edit: the knob's value and pattern changes update the text and the
 * validator, and text the user changed is sent back as a request when editing ends. Knob updates
 * are written with the edit's signals blocked.
 */
#include "StringKnobEdit.h"

#include <QLineEdit>
#include <QRegExpValidator>
#include <QSignalBlocker>

namespace Media {

StringKnobEdit::StringKnobEdit(QObject *parent, Ptr<StringKnob> knob, QLineEdit *lineEdit)
    : KnobWidget(parent, knob, lineEdit)
    , lineEdit(lineEdit)
    , validator(new QRegExpValidator(lineEdit))
{
    lineEdit->setValidator(validator);
    StringKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(QString)), this, SLOT(onValueChanged(QString)));
    connect(k, SIGNAL(regExpChanged(QRegExp)), this, SLOT(onRegExpChanged(QRegExp)));
    connect(lineEdit, &QLineEdit::editingFinished, this, &StringKnobEdit::onEditingFinished);
    // By signature, without a slot object: see KnobWidget.h.
    connect(this, SIGNAL(valueRequested(QString)), k, SLOT(requestValue(QString)));
}

void StringKnobEdit::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    validator->setRegExp(state.regExp);
    onValueChanged(state.text);
}

void StringKnobEdit::showKnobValue()
{
    // Replaces any typed text with the last value the knob announced.
    onValueChanged(value);
}

void StringKnobEdit::onValueChanged(const QString &v)
{
    value = v;
    const QSignalBlocker quiet(lineEdit);
    lineEdit->setText(v);
}

void StringKnobEdit::onRegExpChanged(const QRegExp &regExp)
{
    validator->setRegExp(regExp);
}

void StringKnobEdit::onEditingFinished()
{
    if (!lineEdit->isModified())
        return;
    // Cleared so that a second editingFinished for the same edit, as on Return and then focus
    // loss, does not request the text again.
    lineEdit->setModified(false);
    emit valueRequested(lineEdit->text());
}

} // namespace Media
