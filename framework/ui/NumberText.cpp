#include "NumberText.h"

#include <QRegularExpression>

namespace Media {

namespace {

// An optional sign and digits, for a double with a point among them: the form
// the widgets write. The locale alone would also take blanks, exponents and
// "inf".
bool isPlainNumber(const QString &text, bool withPoint)
{
    static const QRegularExpression integer(
            QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(
            QStringLiteral("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)")));
    return (withPoint ? decimal : integer).match(text).hasMatch();
}

} // namespace

QLocale NumberText::numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

bool NumberText::readInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = isPlainNumber(text, false) ? numberLocale().toInt(text, &ok) : 0;
    if (ok && value)
        *value = v;
    return ok;
}

bool NumberText::readDouble(const QString &text, double *value)
{
    bool ok = false;
    const double v = isPlainNumber(text, true) ? numberLocale().toDouble(text, &ok) : 0;
    if (ok && value)
        *value = v;
    return ok;
}

} // namespace Media
