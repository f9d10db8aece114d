/*
 * Splits command-line arguments into one flat list of option names and values, with a parallel
 * list of flags saying which is which. Taking an option removes it and makes its index the current
 * position. Removal shifts the next item into that index, so the value-taking methods then read
 * the option's first value there. An option must therefore be taken before its values.
 */
#include "ArgumentList.h"

namespace Media {

ArgumentList::ArgumentList(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        parseArgument(QString::fromUtf8(argv[i]));
}

ArgumentList::ArgumentList(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        parseArgument(argument);
}

void ArgumentList::parseArgument(const QString &argument)
{
    const QChar dash('-');
    // A lone "-", and any argument after "--", is a value, never an option.
    if (m_endOfOptions || argument.size() < 2 || argument.at(0) != dash) {
        appendValue(argument);
        return;
    }
    int equals = argument.indexOf(QLatin1Char('='));
    // Without "=", equals points past the end, so the whole rest is option text and the value loop
    // below does not run.
    if (equals < 0)
        equals = argument.size();
    if (argument.at(1) == dash) {
        if (argument.size() == 2) {
            m_endOfOptions = true;
            return;
        }
        appendOption(argument.mid(2, equals - 2));
    } else {
        // Each letter of a short group is its own option: "-sv=1" gives s, v and the value 1.
        for (int i = 1; i < equals; ++i)
            appendOption(argument.at(i));
    }
    // Only the text after "=" is split at commas; a value given as an
    // argument of its own stays whole.
    while (equals < argument.size()) {
        int comma = argument.indexOf(QLatin1Char(','), equals + 1);
        if (comma < 0)
            comma = argument.size();
        // Empty pieces are kept: "--n=a,,b" gives a, an empty value and b, and "--n=" gives one
        // empty value.
        appendValue(argument.mid(equals + 1, comma - equals - 1));
        equals = comma;
    }
}

bool ArgumentList::takeOption(const QString &name, Qt::CaseSensitivity cs)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_isOption.at(i) && m_items.at(i).compare(name, cs) == 0) {
            m_current = i;
            removeAt(i);
            return true;
        }
    }
    return false;
}

bool ArgumentList::takeNextOption(QString &name)
{
    // The search starts at the last option's position, so options before it are not found.
    for (int i = m_current; i < m_items.size(); ++i) {
        if (m_isOption.at(i)) {
            name = m_items.at(i);
            m_current = i;
            removeAt(i);
            return true;
        }
    }
    return false;
}

bool ArgumentList::takeValue(QString &value)
{
    if (!hasValueAtCurrent())
        return false;
    value = m_items.at(m_current);
    removeAt(m_current);
    return true;
}

bool ArgumentList::takeInt(int &value)
{
    return takeNumber(value, [](const QString &text, bool *ok) { return text.toInt(ok, 0); });
}

bool ArgumentList::takeDouble(double &value)
{
    return takeNumber(value, [](const QString &text, bool *ok) { return text.toDouble(ok); });
}

template<typename T, typename Convert>
bool ArgumentList::takeNumber(T &value, Convert convert)
{
    if (!hasValueAtCurrent())
        return false;
    bool ok = false;
    const T number = convert(m_items.at(m_current), &ok);
    // A failed conversion leaves the item in place, so takeValue can still read it as text.
    value = ok ? number : T(0);
    if (ok)
        removeAt(m_current);
    return ok;
}

void ArgumentList::appendOption(const QString &name)
{
    m_items.append(name);
    m_isOption.append(true);
}

void ArgumentList::appendValue(const QString &value)
{
    m_items.append(value);
    m_isOption.append(false);
}

bool ArgumentList::hasValueAtCurrent() const
{
    return m_current >= 0 && m_current < m_items.size() && !m_isOption.at(m_current);
}

void ArgumentList::removeAt(int index)
{
    m_items.removeAt(index);
    m_isOption.removeAt(index);
}

} // namespace Media
