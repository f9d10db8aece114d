#include "FrameLayout.h"
#include "PainterCanvas.h"
#include "PainterCommandList.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Media;

namespace {

constexpr int guardBytes = 16;
constexpr unsigned char guardByte = 0xa5;

FrameLayout layoutOf(int width, int height, const QString &format)
{
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    layout.format = format;
    layout.bytesPerPixel = format == "UYVY" || format == "YUYV" ? 2 : 4;
    layout.bytesPerLine = width * layout.bytesPerPixel;
    layout.size = layout.bytesPerLine * height;
    return layout;
}

// The words of a frame that drawing changed from 0, in memory order.
QList<int> paintedWords(const unsigned char *frame, qint64 bytes)
{
    QList<int> painted;
    for (int word = 0; word < bytes / 4; ++word) {
        std::uint32_t value;
        std::memcpy(&value, frame + word * 4, 4);
        if (value != 0)
            painted.append(word);
    }
    return painted;
}

QByteArray bytesAt(const unsigned char *from, int count)
{
    return QByteArray(reinterpret_cast<const char *>(from), count);
}

} // namespace

class tst_PainterCanvas : public QObject
{
    Q_OBJECT
private slots:
    void drawsOnlyInsideTheFrame_data();
    void drawsOnlyInsideTheFrame();

private:
    static void draw(PainterCanvas &canvas, unsigned char *frame, const QVariantList &commands);
};

void tst_PainterCanvas::draw(PainterCanvas &canvas, unsigned char *frame,
                             const QVariantList &commands)
{
    std::vector<QVariant> items(commands.begin(), commands.end());
    PainterCommandList list(items.data(), int(items.size()), int(items.size()));
    canvas.startFrame();
    canvas.draw(frame, list);
}

// In white on a black frame; words count from the frame's first, the top line.
void tst_PainterCanvas::drawsOnlyInsideTheFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("commands");
    QTest::addColumn<QList<int>>("painted");
    const int moveTo = int(PainterCommand::MoveTo), plot = int(PainterCommand::PlotPoint);
    const int across = int(PainterCommand::HorizontalLineBy);
    const int outline = int(PainterCommand::RectangleBy);
    // x 7.6 rounds to column 8, one past the last: on row 1 its word would be
    // row 0's first, on row 0 the word after the frame.
    QTest::newRow("point right of row 1")
            << 8 << 4 << "RGBX" << QVariantList{ moveTo, 7.6, 1.0, plot } << QList<int>{};
    QTest::newRow("point right of row 0")
            << 8 << 4 << "RGBX" << QVariantList{ moveTo, 7.6, 0.0, plot } << QList<int>{};
    QTest::newRow("point in the last column")
            << 8 << 4 << "RGBX" << QVariantList{ moveTo, 7.4, 0.0, plot } << QList<int>{ 31 };
    // Packed progressive frames: a horizontal stroke covers its line pair, and
    // the top line of an odd height has no partner above it.
    QTest::newRow("line on the unpaired top row")
            << 2 << 7 << "UYVY" << QVariantList{ moveTo, 0.0, 6.0, across, 1.0 } << QList<int>{ 0 };
    QTest::newRow("line on a paired row")
            << 2 << 7 << "UYVY" << QVariantList{ moveTo, 0.0, 5.0, across, 1.0 }
            << QList<int>{ 1, 2 };
    QTest::newRow("outline up to the unpaired top row")
            << 2 << 7 << "UYVY" << QVariantList{ moveTo, 0.0, 4.0, outline, 1.0, 2.0 }
            << QList<int>{ 0, 1, 2 };
}

void tst_PainterCanvas::drawsOnlyInsideTheFrame()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, format);
    QFETCH(QVariantList, commands);
    QFETCH(QList<int>, painted);
    PainterCanvas canvas;
    canvas.setLayout(layoutOf(width, height, format));
    const qint64 bytes = canvas.frameBytes();

    // The frame between guards, so that every build sees a stray write.
    std::vector<unsigned char> guarded(bytes + 2 * guardBytes, guardByte);
    unsigned char *frame = guarded.data() + guardBytes;
    std::fill(frame, frame + bytes, 0);
    draw(canvas, frame, commands);
    const QByteArray guard(guardBytes, char(guardByte));
    QCOMPARE(bytesAt(guarded.data(), guardBytes), guard);
    QCOMPARE(bytesAt(frame + bytes, guardBytes), guard);
    QCOMPARE(paintedWords(frame, bytes), painted);

    // Exactly the frame, as the painter's cells hold it: AddressSanitizer
    // reports a write on either side.
    std::vector<unsigned char> exact(bytes, 0);
    draw(canvas, exact.data(), commands);
    QCOMPARE(paintedWords(exact.data(), bytes), painted);
}

QTEST_MAIN(tst_PainterCanvas)
#include "tst_paintercanvas.moc"
