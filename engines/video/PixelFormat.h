#pragma once

#include <QString>
#include <QStringList>

// The pixel-format names of video frames, in their fixed order: the image
// converter's "outputFormat" knob identifies formats by position. Read left to
// right, a name's letters name the bytes of one 32-bit group in memory order;
// in the two-byte formats one group covers two neighbouring pixels.
class PixelFormat
{
public:
    enum Index { Copy, RGB, BGR, RGBX, BGRX, XRGB, XBGR, YUYV, UYVY, Y, Count };

    static const QStringList &names();
    // Exact, case-sensitive; -1 for none of the names.
    static int indexOf(const QString &name);
    // 0 for "Copy" (the input's own) and for positions outside the list.
    static int bytesPerPixel(int index);
};
