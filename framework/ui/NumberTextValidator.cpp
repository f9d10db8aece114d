#include "NumberTextValidator.h"

#include "KnobWidget.h"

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

NumberTextValidator::NumberTextValidator(const QValidator *inner, QObject *parent)
    : QValidator(parent)
    , inner(inner)
{ }

QValidator::State NumberTextValidator::validate(QString &input, int &pos) const
{
    if (input.contains(KnobWidget::numberLocale().groupSeparator()))
        return Intermediate;
    const State state = inner ? inner->validate(input, pos) : Intermediate;
    return state == Invalid && isNumberText(input) ? Intermediate : state;
}

void NumberTextValidator::fixup(QString &input) const
{
    if (inner)
        inner->fixup(input);
}

} // namespace Media
