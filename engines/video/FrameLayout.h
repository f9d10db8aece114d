#pragma once

#include <QString>
#include <QVariantMap>

namespace Media {
class Cell;
}

// The layout of the frames on a link, as the valves' properties describe it
// ("width", "height", "size", "format", "bytesPerPixel", "bytesPerLine",
// "interlaced"; absent keys read 0, empty or false). Lines run from the top
// down, line n starting bytesPerLine * n bytes into the buffer.
//
// The properties come from another engine, so every consumer checks them once,
// at link time, before it reads or writes a byte of a frame.
struct FrameLayout
{
    int width = 0;
    int height = 0;
    int size = 0;
    QString format;
    int bytesPerPixel = 0;
    int bytesPerLine = 0;
    bool interlaced = false;

    static FrameLayout fromProperties(const QVariantMap &properties);
    // Empty when frames of this layout can be addressed safely; otherwise a
    // one-line reason. In 64-bit arithmetic: width and height above 0, bytes
    // per pixel those of the format (1 to 4 for a name outside the list),
    // bytesPerLine at least a line's pixels, the last line inside "size",
    // "size" at most INT_MAX.
    QString problem() const;
    // Bytes from the first pixel to the end of the last line's pixels.
    qint64 spanBytes() const;
    // A frame whose payload and capacity hold the whole span.
    bool covers(const Media::Cell *frame) const;
};
