#pragma once

#include <QHostAddress>
#include <QString>

// Reads a destination host typed by a user or a configuration: a literal IPv6
// address, or dotted IPv4 whose four groups are decimal 0 to 255 (a leading
// zero never switches to octal, as QHostAddress would). No name lookup.
// Returns false and leaves `address` alone for anything else.
bool parseHostAddress(const QString &text, QHostAddress *address);
