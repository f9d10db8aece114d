#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Media {

// The command line as a list of items, each an option name (without its
// dashes) or a plain value, from which options and their values are taken one
// at a time. "--name=a,b" gives the option name and the values a and b; "-sv"
// the options s and v; a lone "--" makes every later argument a value.
//
// Options are looked up anywhere in the list, values only at current(), where
// the last option taken stood: its first value has moved up to that place.
class ArgumentList
{
public:
    ArgumentList() = default;
    // Arguments decoded as UTF-8; a null pointer gives a null string.
    ArgumentList(int argc, char **argv);
    explicit ArgumentList(const QStringList &arguments);

    void parseArgument(const QString &argument);

    bool takeOption(const QString &name, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    bool takeNextOption(QString &name);
    bool takeValue(QString &value);
    // Base 0: "0x" hexadecimal, a leading 0 octal, else decimal. On a value
    // that does not convert, value becomes 0 and the item stays.
    bool takeInt(int &value);
    bool takeDouble(double &value);

    const QStringList &items() const { return m_items; }
    bool isOption(int index) const { return m_isOption.at(index); }

private:
    void appendOption(const QString &name);
    void appendValue(const QString &value);
    bool hasValueAtCurrent() const;
    void removeAt(int index);
    template<typename T, typename Convert>
    bool takeNumber(T &value, Convert convert);

    QStringList m_items;
    QList<bool> m_isOption; // parallel to m_items
    bool m_endOfOptions = false;
    int m_current = 0;
};

} // namespace Media
