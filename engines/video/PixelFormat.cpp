/*
 * Keeps the format names in Index order, with one byte count per position. indexOf() returns a
 * list position that bytesPerPixel() and the enum both read, so all three must stay aligned.
 */
#include "PixelFormat.h"

const QStringList &PixelFormat::names()
{
    static const QStringList list
            = { QStringLiteral("Copy"), QStringLiteral("RGB"),  QStringLiteral("BGR"),
                QStringLiteral("RGBX"), QStringLiteral("BGRX"), QStringLiteral("XRGB"),
                QStringLiteral("XBGR"), QStringLiteral("YUYV"), QStringLiteral("UYVY"),
                QStringLiteral("Y") };
    return list;
}

int PixelFormat::indexOf(const QString &name)
{
    return names().indexOf(name);
}

int PixelFormat::bytesPerPixel(int index)
{
    static const int bytes[Count] = { 0, 3, 3, 4, 4, 4, 4, 2, 2, 1 };
    return index >= 0 && index < Count ? bytes[index] : 0;
}
