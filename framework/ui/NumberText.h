#pragma once

#include <QLocale>
#include <QString>

namespace Media {

// The one strict form in which numeric widgets write and read numbers,
// whatever the user's locale: an optional sign, digits and, for a double, a
// point among them, in the C locale. Any thread.
class NumberText
{
public:
    // The locale in which every numeric widget writes and reads: the C
    // locale, without group separators.
    static QLocale numberLocale();
    // The one strict reading of typed numbers: an optional sign, digits and,
    // for a double, a point and more digits, in the number locale. A group
    // separator, an exponent, a blank or an empty text is no number. The
    // value is stored only when the text is one; it may be null.
    static bool readInt(const QString &text, int *value);
    static bool readDouble(const QString &text, double *value);
};

} // namespace Media
