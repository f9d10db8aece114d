/*
 * Tests an engine that draws command lists from producers into the video frames passing through
 * it. The rig helper builds a chain from a fixture source through the painter to a record sink,
 * plus record engines whose "lists" outlets feed the painter's "command in N" inlets; a list is
 * drawn into the frame that carries the same sequence number. paint() runs one list on one zeroed
 * frame and returns the bytes the sink gets, and wordAt and setPixels read those bytes back with y
 * counted up from the last line in memory. The tests cover how lists are read, the pixels each
 * primitive sets, colours and packed YCbCr formats, how long frames wait for lists, sequence
 * matching, refused layouts, cell ownership, the list writer, and agreement with QPainter.
 */
#include "VideoFixture.h"

#include "Cell.h"
#include "IntKnob.h"
#include "PainterCommandList.h"
#include "PainterEngine.h"
#include "Panel.h"
#include "Valve.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QtTest>

#include <cstring>

using namespace Media;

namespace {

using P = PainterCommand;

// Lets a test row write a mixed list of opcodes and operands as one braced list.
QVariantList commands(std::initializer_list<QVariant> items)
{
    return QVariantList(items);
}

// Stores the opcode as a plain int, which is how the painter reads opcodes out of a list.
QVariant op(P opcode)
{
    return int(opcode);
}

// A producer of command lists on a command inlet of the painter.
struct Producer
{
    Ptr<RecordEngine> engine;

    // Fills one cell of the "lists" outlet in the producer's own thread and returns whether the
    // engine sent it. Slots past the end of items are reset to empty QVariants, so nothing left in
    // a reused cell can be read as a command. A size given by the caller replaces items.size() as
    // the cell's size.
    bool send(const QVariantList &items, int sequence, int size = -1)
    {
        bool sent = false;
        Flow::runIn(engine.data(), [&] {
            sent = engine->send("lists", [&](Cell *cell) {
                auto *array = static_cast<QVariant *>(cell->data);
                for (int i = 0; i < cell->capacity; ++i)
                    array[i] = i < items.size() ? items.at(i) : QVariant();
                cell->size = size < 0 ? items.size() : size;
                cell->sequence = sequence;
            });
        });
        return sent;
    }
};

// The 32-bit word of pixel (x, y) of a 4-byte frame, y upwards from the bottom.
quint32 wordAt(const QByteArray &frame, int width, int height, int x, int y)
{
    quint32 word;
    // Memory holds the top line first, so row y from the bottom starts at line height - 1 - y. For
    // example, with width 8 and height 4, (0, 0) is at byte 96. memcpy reads the word in host byte
    // order without an aligned load.
    std::memcpy(&word, frame.constData() + ((height - 1 - y) * width + x) * 4, 4);
    return word;
}

// The pixels of a 4-byte frame that are not 0, as (x, y) pairs.
QSet<QPair<int, int>> setPixels(const QByteArray &frame, int width, int height)
{
    // Any nonzero word counts as set, whatever its colour, because the input frames are all zero
    // bytes.
    QSet<QPair<int, int>> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (wordAt(frame, width, height, x, y))
                pixels.insert({ x, y });
        }
    }
    return pixels;
}

using Pixels = QSet<QPair<int, int>>;

// White with a zero filler byte, read as a word on a little-endian host; the primitive tests
// expect this colour when no colour is set.
const quint32 whiteBgrx = 0x00ffffff;

} // namespace

// Needed so Pixels can be a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Pixels)

class tst_PainterEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void listsAreReadWhole_data();
    void listsAreReadWhole();
    void primitivesSetTheirPixels_data();
    void primitivesSetTheirPixels();
    void colours();
    void packedFramesPaintPixelPairs();
    void progressiveLinesCoverTheirPairedRow();
    void textBoxAndGlyphs();
    void framesWaitAtMostMaxWait_data();
    void framesWaitAtMostMaxWait();
    void waitingFramesGoOn_data();
    void waitingFramesGoOn();
    void drawingStateCarriesAcrossInlets();
    void listsAreMatchedBySequence();
    void listsFarAheadGoBack();
    void frameDeliveredTwiceIsDrawnOnce();
    void refusedLayoutForwardsUndrawn_data();
    void refusedLayoutForwardsUndrawn();
    void aGoodLayoutAfterARefusedOneEndsTheWarning_data();
    void aGoodLayoutAfterARefusedOneEndsTheWarning();
    void cellsAreSizedFromAcceptedLayoutsOnly_data();
    void cellsAreSizedFromAcceptedLayoutsOnly();
    void cellsReleasedAfterRemovalAreFreedAsMade_data();
    void cellsReleasedAfterRemovalAreFreedAsMade();
    void writerKeepsWholeCommands();
    void agreesWithQPainter();

private:
    // Owns the chain, the painter and the producers for one test. It is returned in a unique_ptr
    // so the whole rig is released when the test ends.
    struct PainterRig
    {
        VideoFixture chain;
        Ptr<PainterEngine> painter;
        QList<Producer> producers;
    };
    // maxWait sets the painter's knob of that name, and frames sets the fixture's frame count,
    // which the tests treat as the size of the source's frame pool.
    std::unique_ptr<PainterRig> rig(const QVariantMap &layout, int producers, int maxWait = 8,
                                    int frames = 12);
    QByteArray paint(const QVariantList &items, int width = 8, int height = 4,
                     const QString &format = "BGRX", int size = -1);
};

std::unique_ptr<tst_PainterEngine::PainterRig>
tst_PainterEngine::rig(const QVariantMap &layout, int producers, int maxWait, int frames)
{
    // The fixture is built before the painter, so the painter can be made on chain.worker and
    // linked between the source and the sink.
    std::unique_ptr<PainterRig> current(
            new PainterRig{ VideoFixture(graph, layout, frames), {}, {} });
    VideoFixture &chain = current->chain;
    current->painter = graph->make<PainterEngine>(chain.worker, [&] {
        auto *engine = new PainterEngine(QStringLiteral("painter"), chain.worker);
        // The knob is set inside the factory, before linking, so the first frame already sees this
        // limit.
        Ptr<IntKnob>(engine->panel->findKnob("maxWait"))->setValue(maxWait);
        return engine;
    });
    chain.link(current->painter, 0, "image in", "image out");
    for (int i = 0; i < producers; ++i) {
        const auto engine = graph->make<RecordEngine>(graph->main, [&] {
            return new RecordEngine(QStringLiteral("producer %1").arg(i), graph->main,
                                    { { "lists", true, RecordKind::Items, 40, "" } });
        });
        // Producer i feeds "command in i", so producers[i] in a test addresses that inlet.
        Valve::link(engine->outlet("lists"), 4,
                    current->painter->inlet(QStringLiteral("command in %1").arg(i)), 0);
        current->producers.append({ engine });
    }
    return current;
}

QByteArray tst_PainterEngine::paint(const QVariantList &items, int width, int height,
                                    const QString &format, int size)
{
    // Only YUYV and UYVY are packed at 2 bytes per pixel; every other format here is sized at 4.
    // The stride is width * bpp with no padding, and the size is stride * height.
    const int bpp = format == "YUYV" || format == "UYVY" ? 2 : 4;
    const auto b = rig(
            frameProperties(width, height, format, bpp, width * bpp, width * bpp * height), 1);
    // The list and the frame both carry sequence 1, so that list is the one drawn into this frame.
    b->producers[0].send(items, 1, size);
    b->chain.sendFrame(QByteArray(width * bpp * height, 0), 1);
    // Returning a marker instead of failing here lets the caller's pixel comparison report the
    // missing frame.
    if (!QTest::qWaitFor([&] { return b->chain.sink->receivedCount() == 1; }))
        return QByteArray("no frame");
    return b->chain.sink->received().first().bytes;
}

void tst_PainterEngine::listsAreReadWhole_data()
{
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<Pixels>("pixels");
    QTest::addColumn<int>("warnings");
    QTest::newRow("move and plot")
            << commands({ op(P::MoveTo), 5.0, 2.0, op(P::PlotPoint) }) << Pixels{ { 5, 2 } } << 0;
    // With only one operand before the next opcode, the row expects no pixel and no warning.
    QTest::newRow("move cut short")
            << commands({ op(P::MoveTo), 5.0, op(P::PlotPoint) }) << Pixels{} << 0;
    // Opcode 0 stops reading, so the move and plot after it are never run.
    QTest::newRow("0 ends the list")
            << commands({ op(P::PlotPoint), 0, op(P::MoveTo), 1.0, 1.0, op(P::PlotPoint) })
            << Pixels{ { 0, 0 } } << 0;
    // Only this row expects a warning: 999 is skipped, and reading carries on with the move.
    QTest::newRow("unknown opcode skipped")
            << commands({ 999, op(P::MoveTo), 1.0, 2.0, op(P::PlotPoint) }) << Pixels{ { 1, 2 } }
            << 1;
    QTest::newRow("pop on an empty stack")
            << commands({ op(P::MoveTo), 3.0, 1.0, op(P::PopPoint), op(P::PlotPoint) })
            << Pixels{ { 3, 1 } } << 0;
    QTest::newRow("push and pop") << commands({ op(P::MoveTo), 3.0, 1.0, op(P::PushPoint),
                                                op(P::MoveBy), 2.0, 2.0, op(P::PopPoint),
                                                op(P::PlotPoint) })
                                  << Pixels{ { 3, 1 } } << 0;
    // toInteger maps a double outside int range to 0, and opcode 0 ends the list.
    QTest::newRow("opcode 3e9 is no integer: it ends the list")
            << commands({ 3e9, op(P::PlotPoint) }) << Pixels{} << 0;
    QTest::newRow("NaN opcode ends the list")
            << commands({ qQNaN(), op(P::PlotPoint) }) << Pixels{} << 0;
    // A point that does not round to a pixel inside the frame is outside, so nothing is plotted.
    QTest::newRow("NaN coordinate is outside")
            << commands({ op(P::MoveTo), qQNaN(), 1.0, op(P::PlotPoint) }) << Pixels{} << 0;
    QTest::newRow("huge coordinate is outside")
            << commands({ op(P::MoveTo), 1e300, 1.0, op(P::PlotPoint), op(P::MoveTo), -3e9, 0.0,
                          op(P::LineTo), 1.0, 1.0 })
            << Pixels{} << 0;
    // Strings that read as numbers count as opcodes and operands; SetX takes "2", so the last
    // PlotPoint lands on (2, 0).
    QTest::newRow("text opcode and number operands") << commands(
            { QString("300"), op(P::IgnoreTextNumber), "x", 7, op(P::SetX), "2", op(P::PlotPoint) })
                                                     << Pixels{ { 0, 0 }, { 2, 0 } } << 0;
}

void tst_PainterEngine::listsAreReadWhole()
{
    QFETCH(QVariantList, items);
    QFETCH(Pixels, pixels);
    QFETCH(int, warnings);
    // The log is created before painting, so it captures the warnings from the painter's thread.
    Flow::MessageLog log;
    const QByteArray frame = paint(items);
    QCOMPARE(setPixels(frame, 8, 4), pixels);
    // Counts only warnings with this prefix; other messages do not change the result.
    QCOMPARE(log.count(QtWarningMsg, "Invalid painter command:"), warnings);
}

void tst_PainterEngine::primitivesSetTheirPixels_data()
{
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<Pixels>("pixels");
    QTest::newRow("first word of the last line")
            << commands({ op(P::MoveTo), 0.0, 0.0, op(P::PlotPoint) }) << Pixels{ { 0, 0 } };
    QTest::newRow("last word of the first line")
            << commands({ op(P::MoveTo), 7.0, 3.0, op(P::PlotPoint) }) << Pixels{ { 7, 3 } };
    QTest::newRow("x = width is outside")
            << commands({ op(P::MoveTo), 8.0, 0.0, op(P::PlotPoint) }) << Pixels{};
    // 1.5 rounds to 2 and 0.49 to 0, so the point is (2, 0).
    QTest::newRow("rounding halves up")
            << commands({ op(P::MoveTo), 1.5, 0.49, op(P::PlotPoint) }) << Pixels{ { 2, 0 } };
    // The line starts from the initial point (0, 0). Both ends are drawn, and the step in y comes
    // halfway, the same set whichever way the line is drawn.
    QTest::newRow("line up") << commands({ op(P::LineTo), 3.0, 1.0 })
                             << Pixels{ { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } };
    QTest::newRow("line back") << commands({ op(P::MoveTo), 3.0, 1.0, op(P::LineTo), 0.0, 0.0 })
                               << Pixels{ { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 } };
    QTest::newRow("steep line") << commands({ op(P::LineBy), 1.0, 3.0 })
                                << Pixels{ { 0, 0 }, { 0, 1 }, { 1, 2 }, { 1, 3 } };
    QTest::newRow("horizontal line")
            << commands({ op(P::MoveTo), 6.0, 2.0, op(P::HorizontalLineBy), -3.0 })
            << Pixels{ { 3, 2 }, { 4, 2 }, { 5, 2 }, { 6, 2 } };
    QTest::newRow("vertical line")
            << commands({ op(P::MoveTo), 6.0, 0.0, op(P::VerticalLineBy), 2.0, op(P::PlotPoint) })
            << Pixels{ { 6, 0 }, { 6, 1 }, { 6, 2 } };
    Pixels border;
    for (int x = 1; x <= 4; ++x)
        border << QPair<int, int>{ x, 1 } << QPair<int, int>{ x, 3 };
    border << QPair<int, int>{ 1, 2 } << QPair<int, int>{ 4, 2 };
    // RectangleBy 3, 2 from (1, 1) has corners (1, 1) and (4, 3); both ends are inclusive, so it
    // covers 4 by 3 pixels.
    QTest::newRow("rectangle outline")
            << commands({ op(P::MoveTo), 1.0, 1.0, op(P::RectangleBy), 3.0, 2.0 }) << border;
    Pixels filled = border;
    filled << QPair<int, int>{ 2, 2 } << QPair<int, int>{ 3, 2 };
    QTest::newRow("filled rectangle")
            << commands({ op(P::MoveTo), 1.0, 1.0, op(P::FillRectangleBy), 3.0, 2.0 }) << filled;
    // The far corner (10, 2) is past width 8, so nothing is drawn, but the point still moves
    // there; MoveBy -4 brings it to (6, 2).
    QTest::newRow("rectangle partly outside draws nothing, the point moves")
            << commands({ op(P::MoveTo), 1.0, 1.0, op(P::RectangleBy), 9.0, 1.0, op(P::MoveBy),
                          -4.0, 0.0, op(P::PlotPoint) })
            << Pixels{ { 6, 2 } };
    // y = 4 equals the height, so the line is dropped and the point it moves to is outside as
    // well.
    QTest::newRow("line with an end outside draws nothing")
            << commands({ op(P::LineTo), 3.0, 4.0, op(P::PlotPoint) }) << Pixels{};
}

void tst_PainterEngine::primitivesSetTheirPixels()
{
    QFETCH(QVariantList, items);
    QFETCH(Pixels, pixels);
    const QByteArray frame = paint(items);
    QCOMPARE(setPixels(frame, 8, 4), pixels);
    // Each set pixel must also be white, the colour used when a list sets none.
    for (const auto &p : pixels)
        QCOMPARE(wordAt(frame, 8, 4, p.first, p.second), whiteBgrx);
}

void tst_PainterEngine::colours()
{
    // (256, -1, 300) modulo 256 is (0, 255, 44); BGRX holds b, g, r, 0.
    QByteArray frame = paint(commands({ op(P::SetColor), 256, -1, 300, op(P::PlotPoint) }));
    // Operands are r, g, b; r lands in the low byte here and the filler byte stays 0.
    QCOMPARE(wordAt(frame, 8, 4, 0, 0), quint32(44 | 255 << 8));
    frame = paint(commands({ op(P::SetPaletteColor), 40, op(P::PlotPoint), op(P::MoveTo), 1.0, 0.0,
                             op(P::SetPaletteColor), 18, op(P::PlotPoint), op(P::MoveTo), 2.0, 0.0,
                             op(P::SetPaletteColor), -3, op(P::PlotPoint) }));
    // Palette entries 40 and 18 give the channel values shown; -3 gives black, which leaves the
    // word at 0.
    QCOMPARE(wordAt(frame, 8, 4, 0, 0), quint32(254 | 254 << 8 | 254 << 16));
    QCOMPARE(wordAt(frame, 8, 4, 1, 0), quint32(254 << 16)); // red
    QCOMPARE(wordAt(frame, 8, 4, 2, 0), quint32(0));
    // YUYV white is Y U Y V = 235 128 235 128.
    frame = paint(commands({ op(P::PlotPoint) }), 4, 2, "YUYV");
    // With width 4 and 2 bytes per pixel, each line is 8 bytes. The word at offset 8 holds pixels
    // 0 and 1 of row 0, and both get white.
    QCOMPARE(frame.mid(8, 4), QByteArray::fromHex("eb80eb80")); // row 0 is the second line
}

void tst_PainterEngine::packedFramesPaintPixelPairs()
{
    const QByteArray frame = paint(commands({ op(P::MoveTo), 5.0, 0.0, op(P::PlotPoint),
                                              op(P::MoveTo), 8.0, 0.0, op(P::PlotPoint) }),
                                   8, 2, "YUYV");
    // Row 0 is the last line in memory: 16 bytes in, the pair 4-5 is word 2.
    QCOMPARE(frame.mid(16, 8), QByteArray(8, 0));
    // Plotting x 5 writes the whole pair 4-5 as one word. The plot at x 8 is outside the width and
    // leaves the rest zero.
    QCOMPARE(frame.mid(24, 4), QByteArray::fromHex("eb80eb80"));
    QCOMPARE(frame.mid(28, 4), QByteArray(4, 0));
    QCOMPARE(frame.left(16), QByteArray(16, 0));
}

void tst_PainterEngine::progressiveLinesCoverTheirPairedRow()
{
    // Whether the line is drawn on row 6 or row 7, both rows 6 and 7 end up white and the other
    // rows stay zero.
    for (const int line : { 6, 7 }) {
        const QByteArray frame = paint(
                commands({ op(P::MoveTo), 0.0, double(line), op(P::HorizontalLineBy), 1.0 }), 2, 8,
                "UYVY");
        for (int y = 0; y < 8; ++y) {
            const QByteArray word = frame.mid((7 - y) * 4, 4);
            QCOMPARE(word, y >= 6 ? QByteArray::fromHex("80eb80eb") : QByteArray(4, 0));
        }
    }
}

void tst_PainterEngine::textBoxAndGlyphs()
{
    // "10" of size 4 centred on (20, 20): W = 2 * (1.5 * 4 + 1) = 14, H = 8,
    // so the glyphs start at (13, 16) and (20, 16).
    const QByteArray frame = paint(commands({ op(P::MoveTo), 20.0, 20.0, op(P::SetTextSize), 4,
                                              op(P::SetTextAnchor), 0, op(P::DrawText), "10" }),
                                   32, 32);
    // The "1" is one stroke at x 17, and the "0" is a box from x 20 to 24. Both span y 16 to 24: 9
    // rows for H = 8, since ends are inclusive.
    Pixels expected;
    for (int y = 16; y <= 24; ++y)
        expected << QPair<int, int>{ 17, y } << QPair<int, int>{ 20, y }
                 << QPair<int, int>{ 24, y };
    for (int x = 20; x <= 24; ++x)
        expected << QPair<int, int>{ x, 16 } << QPair<int, int>{ x, 24 };
    QCOMPARE(setPixels(frame, 32, 32), expected);
}

void tst_PainterEngine::framesWaitAtMostMaxWait_data()
{
    QTest::addColumn<int>("maxWait");
    QTest::newRow("8") << 8;
    QTest::newRow("0") << 0;
}

void tst_PainterEngine::framesWaitAtMostMaxWait()
{
    QFETCH(int, maxWait);
    const auto b = rig(frameProperties(2, 2, "BGRX", 4, 8, 16), 1, maxWait);
    // No list is sent, so each of these frames waits; sequences start at 1.
    for (int i = 1; i <= maxWait; ++i)
        QVERIFY(b->chain.sendFrame(QByteArray(16, 0), i));
    // Gives the painter time to deliver anything that was not held back.
    QTest::qWait(50);
    QCOMPARE(b->chain.sink->receivedCount(), 0);
    // One frame more than maxWait pushes out the oldest, sequence 1, undrawn. With maxWait 0,
    // frame 1 goes out at once.
    QVERIFY(b->chain.sendFrame(QByteArray(16, 0), maxWait + 1));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 1);
    QCOMPARE(b->chain.sink->received().first().sequence, 1);
}

void tst_PainterEngine::waitingFramesGoOn_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("command link ends") << "unlink";
    QTest::newRow("producer's outlet removed") << "remove";
    QTest::newRow("maxWait lowered") << "maxWait";
}

// Every frame of a pool no larger than maxWait waits for a list that never
// comes; once it no longer waits for it, the frames go on.
void tst_PainterEngine::waitingFramesGoOn()
{
    QFETCH(QString, step);
    // A pool of 4 frames and maxWait 8: all four frames wait, and the source has no free cell
    // left.
    const auto b = rig(frameProperties(2, 2, "BGRX", 4, 8, 16), 1, 8, 4);
    for (int i = 1; i <= 4; ++i)
        QVERIFY(b->chain.sendFrame(QByteArray(16, 0), i));
    // Running an empty task in the painter's thread makes sure it has taken in all four frames
    // before the counts are read.
    Flow::runIn(b->painter.data(), [] {});
    QCOMPARE(b->chain.sourceFreeCells(), 0);
    QCOMPARE(b->chain.sink->receivedCount(), 0);
    const Ptr<RecordEngine> producer = b->producers[0].engine;
    if (step == "unlink")
        producer->outlet("lists")->unlink();
    else if (step == "remove")
        Flow::runIn(producer.data(), [&] { producer->outlet("lists")->remove(); });
    else
        Flow::runIn(b->painter.data(),
                    [&] { Ptr<IntKnob>(b->painter->panel->findKnob("maxWait"))->setValue(0); });
    // Each step takes away the wait for the missing list, so all four frames reach the sink and
    // all four cells come back.
    QTRY_COMPARE(b->chain.sink->receivedCount(), 4);
    QTRY_COMPARE(b->chain.sourceFreeCells(), 4);
}

void tst_PainterEngine::drawingStateCarriesAcrossInlets()
{
    const auto b = rig(frameProperties(8, 4, "BGRX", 4, 32, 128), 2);
    // Inlet 0 sets the colour and the point; inlet 1 only plots. The pixel turns green at (2, 3)
    // only if the state carries from one list to the next.
    QVERIFY(b->producers[0].send(commands({ op(P::SetPaletteColor), 6, op(P::MoveTo), 2.0, 3.0 }),
                                 5));
    QVERIFY(b->producers[1].send(commands({ op(P::PlotPoint) }), 5));
    QVERIFY(b->chain.sendFrame(QByteArray(128, 0), 5));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 1);
    const QByteArray frame = b->chain.sink->received().first().bytes;
    QCOMPARE(setPixels(frame, 8, 4), Pixels({ { 2, 3 } }));
    QCOMPARE(wordAt(frame, 8, 4, 2, 3), quint32(254 << 8)); // green
}

void tst_PainterEngine::listsAreMatchedBySequence()
{
    const auto b = rig(frameProperties(8, 4, "BGRX", 4, 32, 128), 1, 0);
    QVERIFY(b->producers[0].send(commands({ op(P::MoveTo), 1.0, 0.0, op(P::PlotPoint) }), 4));
    QVERIFY(b->producers[0].send(commands({ op(P::MoveTo), 7.0, 0.0, op(P::PlotPoint) }), 7));
    // Neither list is older than any frame yet, so both are held.
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 0);
    QVERIFY(b->chain.sendFrame(QByteArray(128, 0), 5));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 1);
    QCOMPARE(setPixels(b->chain.sink->received().first().bytes, 8, 4), Pixels{});
    // List 4 is older than frame 5 and can never match, so it goes back unread; list 7 stays for
    // its frame.
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 1); // 4, unread
    QVERIFY(b->chain.sendFrame(QByteArray(128, 0), 7));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 2);
    QCOMPARE(setPixels(b->chain.sink->received().last().bytes, 8, 4), Pixels({ { 7, 0 } }));
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 2);
}

void tst_PainterEngine::listsFarAheadGoBack()
{
    const auto b = rig(frameProperties(8, 4, "BGRX", 4, 32, 128), 1, 0);
    // 100000 is far ahead of frame 3, so the list goes back instead of waiting.
    QVERIFY(b->producers[0].send(commands({ op(P::PlotPoint) }), 100000));
    QVERIFY(b->chain.sendFrame(QByteArray(128, 0), 3));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 1);
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 1);
    // Across the wrap, a list just ahead still waits for its frame.
    QVERIFY(b->producers[0].send(commands({ op(P::PlotPoint) }), INT_MIN + 1));
    // Counted with wraparound, INT_MIN + 1 is two steps after INT_MAX, so this list must not be
    // returned while frame INT_MAX is drawn.
    QVERIFY(b->chain.sendFrame(QByteArray(128, 0), INT_MAX));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 2);
    QTest::qWait(20);
    QCOMPARE(b->producers[0].engine->returnedCount(), 1);
}

// The source sends one frame twice, the second time after the sink got (and
// holds) the first: the frame held downstream is not drawn into again, the
// list that came for the second delivery goes back unread, and the frame goes
// back upstream once.
void tst_PainterEngine::frameDeliveredTwiceIsDrawnOnce()
{
    const auto b = rig(frameProperties(8, 4, "BGRX", 4, 32, 128), 1, 8, 2);
    const Ptr<RecordEngine> sink = b->chain.sink;
    const Ptr<RecordEngine> source = b->chain.source;
    // The sink keeps the cells it receives, so the frame is still held downstream when the source
    // sends it again.
    sink->returnCells = false;
    ResourcePtr frame;
    QVERIFY(b->producers[0].send(commands({ op(P::MoveTo), 1.0, 0.0, op(P::PlotPoint) }), 5));
    Flow::runIn(source.data(), [&] {
        // Takes a free cell from the source's pool and sends it by hand, so the same cell can be
        // sent a second time.
        source->outlet("frames")->cells.popFront(frame);
        Cell *cell = Valve::cellOf(frame);
        std::memset(cell->data, 0, size_t(cell->capacity));
        cell->size = cell->capacity;
        cell->sequence = 5;
        source->outlet("frames")->send(frame);
    });
    QTRY_COMPARE(sink->receivedCount(), 1);
    // The second list asks for (6, 0); the checks below show it is never drawn.
    QVERIFY(b->producers[0].send(commands({ op(P::MoveTo), 6.0, 0.0, op(P::PlotPoint) }), 5));
    Flow::runIn(source.data(), [&] { source->outlet("frames")->send(frame); });
    QTRY_COMPARE(sink->receivedCount(), 2);
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 2);
    // Each held cell and each received copy must show only the first list's pixel.
    for (const ResourcePtr &cell : qAsConst(sink->held)) {
        const Cell *c = Valve::cellOf(cell);
        const QByteArray bytes(static_cast<const char *>(c->data), c->size);
        QCOMPARE(setPixels(bytes, 8, 4), Pixels({ { 1, 0 } }));
    }
    for (const ReceivedCell &cell : sink->received())
        QCOMPARE(setPixels(cell.bytes, 8, 4), Pixels({ { 1, 0 } }));
    // Sending the held cells into the sink's own inlet releases them. Together with frame.reset(),
    // this drops the last references, so both cells return to the source's pool.
    for (const ResourcePtr &cell : qAsConst(sink->held))
        sink->inlet("frames")->send(cell);
    sink->held.clear();
    frame.reset();
    QTRY_COMPARE(b->chain.sourceFreeCells(), 2);
}

void tst_PainterEngine::refusedLayoutForwardsUndrawn_data()
{
    QTest::addColumn<QVariantMap>("layout");
    // Rows refused at link time: 3 bytes per pixel, a stride that is not whole 4-byte words,
    // stride 0, a size under stride times height, 2 bytes per pixel in a format that is not packed
    // YCbCr, and a last line that ends past the size.
    QTest::newRow("3 bytes per pixel") << frameProperties(4, 2, "RGB", 3, 12, 24);
    QTest::newRow("stride not whole words") << frameProperties(3, 2, "YUYV", 2, 6, 12);
    QTest::newRow("stride 0") << frameProperties(4, 2, "BGRX", 4, 0, 32);
    QTest::newRow("size short") << frameProperties(4, 2, "BGRX", 4, 16, 20);
    QTest::newRow("two bytes, not packed YCbCr") << frameProperties(4, 2, "Y16", 2, 8, 16);
    // Width 5 needs 3 words per line, 12 bytes, so the second line ends at 24, past size 22.
    QTest::newRow("last word past size") << frameProperties(5, 2, "YUYV", 2, 12, 22);
}

void tst_PainterEngine::refusedLayoutForwardsUndrawn()
{
    QFETCH(QVariantMap, layout);
    const int size = layout.value("size").toInt();
    const auto b = rig(layout, 1);
    // The warning is set as soon as the link is made, before any frame arrives.
    QCOMPARE(b->painter->status, int(EngineWarning));
    QVERIFY(b->painter->statusText.startsWith("Frames not drawn: "));
    QVERIFY(b->producers[0].send(commands({ op(P::FillRectangleBy), 1.0, 1.0 }), 1));
    QVERIFY(b->chain.sendFrame(QByteArray(size, 0), 1));
    QTRY_COMPARE(b->chain.sink->receivedCount(), 1);
    // A refused layout passes the frame through byte for byte, though the list asked for a fill,
    // and the list goes back unread.
    QCOMPARE(b->chain.sink->received().first().bytes, QByteArray(size, 0));
    QTRY_COMPARE(b->producers[0].engine->returnedCount(), 1);
}

void tst_PainterEngine::aGoodLayoutAfterARefusedOneEndsTheWarning_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("switched off") << false;
    QTest::newRow("switched on") << true;
}

void tst_PainterEngine::aGoodLayoutAfterARefusedOneEndsTheWarning()
{
    QFETCH(bool, on);
    // Uses RGB at 3 bytes per pixel, which is refused, and no producers.
    const auto b = rig(frameProperties(8, 4, "RGB", 3, 24, 96), 0);
    const Ptr<PainterEngine> &painter = b->painter;
    if (on)
        Flow::runIn(painter.data(), [&] { painter->switchEngineOnOff(true); });
    QCOMPARE(painter->status, int(EngineWarning));
    // Both image links are removed before the source's layout changes, so relinking makes the
    // painter check the new layout.
    painter->outlet("image out")->unlink();
    painter->inlet("image in")->unlink();
    Flow::runIn(b->chain.source.data(), [&] {
        // The properties are changed in the source's thread.
        b->chain.source->outlet("frames")->properties = frameProperties(8, 4, "BGRX", 4, 32, 128);
    });
    b->chain.link(painter, 0, "image in", "image out");
    // Once a good layout is linked, the status returns to the on or off state as switched, warning
    // or not.
    QCOMPARE(painter->status, int(on ? EngineOn : EngineOff));
    QCOMPARE(painter->statusText, QString(on ? "ON" : "OFF"));
}

void tst_PainterEngine::cellsAreSizedFromAcceptedLayoutsOnly_data()
{
    QTest::addColumn<QVariantMap>("layout");
    QTest::addColumn<int>("bytes");
    QTest::newRow("accepted") << frameProperties(4, 2, "BGRX", 4, 16, 32) << 32;
    QTest::newRow("size short") << frameProperties(4, 2, "BGRX", 4, 16, 20) << 0;
    // The second line starts at INT_MAX - 3 and needs 16 bytes, which goes past the size, so the
    // layout is refused and its cells get capacity 0.
    QTest::newRow("size 2^31-1, last line past it")
            << frameProperties(4, 2, "BGRX", 4, INT_MAX - 3, INT_MAX) << 0;
}

// The painter makes the frame cells of both image links, its source's too.
void tst_PainterEngine::cellsAreSizedFromAcceptedLayoutsOnly()
{
    QFETCH(QVariantMap, layout);
    QFETCH(int, bytes);
    VideoFixture chain(graph, layout, 0);
    const auto painter = graph->make<PainterEngine>(chain.worker, [&] {
        return new PainterEngine(QStringLiteral("painter"), chain.worker);
    });
    const Ptr<Valve> upstream = chain.source->outlet("frames");
    Valve::link(upstream, 0, painter->inlet("image in"), 2);
    Valve::link(painter->outlet("image out"), 2, chain.sink->inlet("frames"), 0);
    // The painter makes two cells for each side (the 2 in each link), sized to the layout's byte
    // count, or 0 when the layout is refused.
    QCOMPARE(painter->status, int(bytes ? EngineOff : EngineWarning));
    QCOMPARE(freeCellCapacities(upstream), QList<int>({ bytes, bytes }));
    QCOMPARE(freeCellCapacities(painter->outlet("image out")), QList<int>({ bytes, bytes }));
}

void tst_PainterEngine::cellsReleasedAfterRemovalAreFreedAsMade_data()
{
    QTest::addColumn<QString>("valve");
    QTest::newRow("frame buffer") << "image in";
    QTest::newRow("command list") << "command in 0";
}

// The painter makes cells for a partner outlet, which keeps one past the
// painter's removal; it dies later and must be freed as what it was made.
void tst_PainterEngine::cellsReleasedAfterRemovalAreFreedAsMade()
{
    QFETCH(QString, valve);
    VideoFixture chain(graph, frameProperties(8, 4, "BGRX", 4, 32, 128), 0);
    const auto painter = graph->make<PainterEngine>(chain.worker, [&] {
        return new PainterEngine(QStringLiteral("painter"), chain.worker);
    });
    const auto producer = graph->make<RecordEngine>(chain.worker, [&] {
        return new RecordEngine(QStringLiteral("producer"), chain.worker,
                                { { "lists", true, RecordKind::Items, 0, "" } });
    });
    const Ptr<Valve> partner
            = valve == "image in" ? chain.source->outlet("frames") : producer->outlet("lists");
    Valve::link(partner, 0, painter->inlet(valve), 2);
    ResourcePtr kept;
    QPointer<Cell> cell;
    Flow::runIn(chain.worker.data(), [&] {
        // The cells in the partner's pool are the two the painter made for this link.
        QCOMPARE(partner->cells.count(), 2);
        partner->cells.popFront(kept);
        cell = Valve::cellOf(kept);
    });
    // The painter is removed while the partner still holds one of its cells.
    Flow::runIn(painter.data(), [&] { painter->remove(); });
    kept.reset();
    // QPointer turns null only when the cell object is deleted; the test waits for that after the
    // last reference goes.
    QTRY_VERIFY(cell.isNull());
}

void tst_PainterEngine::writerKeepsWholeCommands()
{
    QVariant items[6];
    PainterCommandList list(items, 6);
    QVERIFY(list.append(P::MoveTo, { 1.0, 2.0 }));
    // MoveTo used 3 of the 6 slots. LineTo would fill the last 3 and leave no slot for the ending
    // 0, so it is refused whole.
    QVERIFY(!list.append(P::LineTo, { 3.0, 4.0 })); // would leave no room for the end
    QVERIFY(list.append(P::PlotPoint));
    // MoveTo and its 2 operands, PlotPoint, and the ending 0 at index 4 make 5 items.
    QCOMPARE(list.finish(), 5);
    QCOMPARE(items[4].toInt(), 0);
    // The reader limits the given size to the array's 6 slots.
    PainterCommandList reader(items, 6, 99); // a size past the array is limited to it
    QCOMPARE(reader.size(), 6);
    QCOMPARE(reader.integer(), int(P::MoveTo));
    QCOMPARE(reader.number(), 1.0);
    // A double or integer outside int range becomes 0, as does NaN and a string that is not a
    // number.
    QCOMPARE(PainterCommandList::toInteger(QVariant(3e9)), 0);
    QCOMPARE(PainterCommandList::toInteger(QVariant(qQNaN())), 0);
    QCOMPARE(PainterCommandList::toInteger(QVariant(qlonglong(1) << 40)), 0);
    // Doubles are rounded to the nearest integer, so -2.6 gives -3.
    QCOMPARE(PainterCommandList::toInteger(QVariant(-2.6)), -3);
    QCOMPARE(PainterCommandList::toInteger(QVariant("12")), 12);
    QCOMPARE(PainterCommandList::toInteger(QVariant("x")), 0);
    QCOMPARE(PainterCommandList::toInteger(QVariant(INT_MIN)), INT_MIN);
    QCOMPARE(PainterCommandList::toInteger(QVariant(-7)), -7);
    QCOMPARE(PainterCommandList::toInteger(QVariant(3000000000u)), 0);
    QCOMPARE(PainterCommandList::toInteger(QVariant(true)), 1);
}

// Points, horizontal and vertical lines, 45-degree lines, outlines and fills
// as QPainter draws them without antialiasing, with a cosmetic 1-pixel pen
// ("BGRX" is Format_RGB32 in memory; QImage rows run downwards).
void tst_PainterEngine::agreesWithQPainter()
{
    const int w = 24, h = 16;
    QVariantList items;
    auto add = [&](P opcode, const QVariantList &operands) { items << int(opcode) << operands; };
    add(P::MoveTo, { 2.0, 3.0 });
    add(P::PlotPoint, {});
    add(P::MoveTo, { 4.0, 1.0 });
    add(P::HorizontalLineBy, { 9.0 });
    add(P::MoveTo, { 20.0, 2.0 });
    add(P::VerticalLineBy, { 10.0 });
    add(P::MoveTo, { 1.0, 5.0 });
    add(P::LineBy, { 6.0, 6.0 });
    add(P::MoveTo, { 14.0, 4.0 });
    add(P::LineBy, { 4.0, -4.0 });
    add(P::MoveTo, { 9.0, 6.0 });
    add(P::RectangleBy, { 5.0, 3.0 });
    add(P::MoveTo, { 16.0, 10.0 });
    add(P::FillRectangleBy, { 3.0, 4.0 });
    const QByteArray drawn = paint(items, w, h);
    QImage image(w, h, QImage::Format_RGB32);
    // Starts black; the filler byte is cleared below, because Format_RGB32 stores it as 0xff.
    image.fill(0xff000000);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Pen width 0 is the cosmetic 1-pixel pen.
        painter.setPen(QPen(QColor(255, 255, 255), 0));
        // Converts the painter's y, counted up from the bottom, to QImage rows, counted down from
        // the top.
        auto row = [&](int y) { return h - 1 - y; };
        painter.drawPoint(2, row(3));
        painter.drawLine(4, row(1), 13, row(1));
        painter.drawLine(20, row(2), 20, row(12));
        painter.drawLine(1, row(5), 7, row(11));
        painter.drawLine(14, row(4), 18, row(0));
        // A cosmetic-pen drawRect covers width + 1 by height + 1 pixels, which matches
        // RectangleBy's inclusive corners (9, 6) and (14, 9).
        painter.drawRect(9, row(9), 5, 3);
        // fillRect covers exactly 4 by 5 pixels, the same area FillRectangleBy 3, 4 covers from
        // (16, 10) with inclusive ends.
        painter.fillRect(16, row(14), 4, 5, QColor(255, 255, 255));
    }
    // Each line is w * 4 bytes with no padding, so the pixel bytes compare with the painter's
    // frame in one block.
    QByteArray expected(reinterpret_cast<const char *>(image.constBits()), w * h * 4);
    for (int i = 3; i < expected.size(); i += 4)
        expected[i] = 0; // the filler byte, which the painter writes as 0
    QCOMPARE(drawn, expected);
}

QTEST_MAIN(tst_PainterEngine)
#include "tst_painterengine.moc"
