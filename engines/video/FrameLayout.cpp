/*
 * Reads a frame layout from a link's property map and checks it before any frame byte is
 * addressed. spanBytes gives the bytes a frame must hold; problem compares it with the "size"
 * property, and covers compares it with each cell's capacity.
 */
#include "FrameLayout.h"

#include "Cell.h"
#include "PixelFormat.h"

#include <climits>

FrameLayout FrameLayout::fromProperties(const QVariantMap &properties)
{
    FrameLayout layout;
    layout.width = properties.value(QStringLiteral("width")).toInt();
    layout.height = properties.value(QStringLiteral("height")).toInt();
    layout.size = properties.value(QStringLiteral("size")).toInt();
    layout.format = properties.value(QStringLiteral("format")).toString();
    layout.bytesPerPixel = properties.value(QStringLiteral("bytesPerPixel")).toInt();
    layout.bytesPerLine = properties.value(QStringLiteral("bytesPerLine")).toInt();
    layout.interlaced = properties.value(QStringLiteral("interlaced")).toBool();
    return layout;
}

QString FrameLayout::problem() const
{
    if (width <= 0 || height <= 0)
        return QStringLiteral("frame size %1 x %2 is empty").arg(width).arg(height);
    const int formatBytes = PixelFormat::bytesPerPixel(PixelFormat::indexOf(format));
    // A listed format must match its own byte count; when bytesPerPixel of the looked-up format is
    // 0, any count from 1 to 4 is allowed.
    if (formatBytes ? bytesPerPixel != formatBytes : bytesPerPixel < 1 || bytesPerPixel > 4)
        return QStringLiteral("%1 bytes per pixel do not fit format \"%2\"")
                .arg(bytesPerPixel)
                .arg(format);
    // Computed in 64 bits so that width times bytes per pixel cannot overflow; 640 pixels of 2
    // bytes need at least 1280 bytes per line.
    if (qint64(bytesPerLine) < qint64(width) * bytesPerPixel)
        return QStringLiteral("%1 bytes per line are too few for %2 pixels")
                .arg(bytesPerLine)
                .arg(width);
    if (spanBytes() > size)
        return QStringLiteral("frames of %1 bytes are too small for %2 lines of %3 bytes")
                .arg(size)
                .arg(height)
                .arg(bytesPerLine);
    return QString();
}

qint64 FrameLayout::spanBytes() const
{
    // The last line needs only its pixels, not a whole stride: height 480, bytesPerLine 1280 and
    // 640 pixels of 2 bytes give 479 * 1280 + 1280 = 614400.
    return qint64(height - 1) * bytesPerLine + qint64(width) * bytesPerPixel;
}

bool FrameLayout::covers(const Media::Cell *frame) const
{
    // A null payload never covers, even for a layout with a span of 0.
    return frame->data && frame->capacity >= spanBytes();
}
