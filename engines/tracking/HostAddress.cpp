/*
 * Turns a typed host into a QHostAddress: text with a colon must parse as IPv6, and any other text
 * must be four dotted decimal groups, built by hand into a 32-bit address so that no other IPv4
 * notation is taken.
 */
#include "HostAddress.h"

#include <QVector>

namespace {

bool parseDottedDecimal(const QString &text, quint32 *ip)
{
    const QVector<QStringRef> groups = text.splitRef(QLatin1Char('.'));
    if (groups.size() != 4)
        return false;
    quint32 value = 0;
    for (const QStringRef &group : groups) {
        if (group.isEmpty() || group.size() > 3)
            return false;
        uint number = 0;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            number = number * 10 + uint(c.unicode() - '0');
        }
        if (number > 255)
            return false;
        value = value << 8 | number;
    }
    *ip = value;
    return true;
}

} // namespace

bool parseHostAddress(const QString &text, QHostAddress *address)
{
    if (text.contains(QLatin1Char(':'))) {
        QHostAddress v6;
        if (!v6.setAddress(text) || v6.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        *address = v6;
        return true;
    }
    quint32 ip = 0;
    if (!parseDottedDecimal(text, &ip))
        return false;
    address->setAddress(ip);
    return true;
}
