/*
 * Wraps a numeric widget's validator and sets the C number locale, so that text made only of
 * number characters stays Intermediate instead of losing keystrokes.
 */
#include "NumberTextValidator.h"

#include "NumberText.h"

#include <QAbstractSpinBox>
#include <QLineEdit>

namespace Media {

namespace {

// Digits, signs, points, group separators and exponent marks: what a user
// may type meaning a number.
bool isNumberText(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isDigit() && !QStringLiteral("+-.,eE").contains(c))
            return false;
    }
    return true;
}

} // namespace

void NumberTextValidator::install(QLineEdit *edit, QValidator *inner)
{
    inner->setLocale(NumberText::numberLocale());
    edit->setValidator(new NumberTextValidator(inner, edit));
}

void NumberTextValidator::install(QAbstractSpinBox *spinBox)
{
    spinBox->setLocale(NumberText::numberLocale());
    // The spin box's direct line-edit child keeps its existing validator as the inner one.
    if (auto *edit = spinBox->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        edit->setValidator(new NumberTextValidator(edit->validator(), edit));
}

NumberTextValidator::NumberTextValidator(const QValidator *inner, QLineEdit *edit)
    : QValidator(edit)
    , inner(inner)
{ }

QValidator::State NumberTextValidator::validate(QString &input, int &pos) const
{
    // Checked before the inner validator: a comma, the C locale's group separator, can never be
    // accepted.
    if (input.contains(NumberText::numberLocale().groupSeparator()))
        return Intermediate;
    const State state = inner ? inner->validate(input, pos) : Intermediate;
    // Example: "2.5" in an int field is Invalid to the inner validator but holds only number
    // characters, so it stays Intermediate.
    return state == Invalid && isNumberText(input) ? Intermediate : state;
}

void NumberTextValidator::fixup(QString &input) const
{
    if (inner)
        inner->fixup(input);
}

} // namespace Media
