/*
 * Tests a deinterlacer engine that splits each interlaced frame into two fields. The fields
 * address every other line of the frame's own buffer, and the frame is held until both fields come
 * back. Each test builds a VideoFixture chain of source, engine and sink, and sends frames filled
 * with framePattern. Sink and source counters show which fields went out and which frames
 * returned. Field n of frame s arrives with sequence 2s + n. Its bytes run from its first line to
 * the end of the frame's buffer, which lets intactHeldFields check held fields against the pattern
 * they were cut from.
 */
#include "VideoFixture.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "DeinterlacerEngine.h"
#include "ManualClock.h"
#include "Panel.h"
#include "Valve.h"

#include <QPointer>
#include <QtTest>

#include <algorithm>

using namespace Media;

namespace {

// A frame is 8 × 6 = 48 bytes. Four YUYV pixels at 2 bytes each fill exactly one stride of 8
// bytes.
const int width = 4, height = 6, stride = 8, frameSize = stride * height;

// Interlaced "YUYV" frames of the test's size; a refused layout has no stride.
QVariantMap interlacedFrames(int bytesPerLine = stride)
{
    // Passing 0 for bytesPerLine gives the refused layout that the warning tests use.
    return frameProperties(width, height, "YUYV", 2, bytesPerLine, frameSize, true);
}

// A table of two cases, false and true, in one bool column.
void addBoolCases(const char *column, const char *falseCase, const char *trueCase)
{
    QTest::addColumn<bool>(column);
    QTest::newRow(falseCase) << false;
    QTest::newRow(trueCase) << true;
}

QByteArray framePattern(int seed)
{
    // Byte i holds seed * 16 + i, truncated to a char. For example, seed 1 starts with 16, 17, …,
    // so frames with different seeds differ at every offset.
    QByteArray b(frameSize, 0);
    for (int i = 0; i < frameSize; ++i)
        b[i] = char(seed * 16 + i);
    return b;
}

} // namespace

class tst_DeinterlacerEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void fieldLayoutOnTheOutlet_data();
    void fieldLayoutOnTheOutlet();
    void fieldsAddressEveryOtherLine_data();
    void fieldsAddressEveryOtherLine();
    void secondFieldsFollowTheSmoothedPeriod();
    void withOneFieldCellEveryFrameIsDropped();
    void switchingOffSendsTheHeldField();
    void aFrameGoesBackOnlyWithBothFields_data();
    void aFrameGoesBackOnlyWithBothFields();
    void endingTheInletLinkKeepsFramesWhoseFieldsAreOut();
    void unlinkingTheOutletKeepsFramesWhoseFieldsAreOut();
    void removalKeepsFramesUntilTheirFieldsDie();
    void switchingAfterRemoval_data();
    void switchingAfterRemoval();
    void refusedLayoutReturnsFramesUntouched();
    void aGoodLayoutAfterARefusedOneEndsTheWarning_data();
    void aGoodLayoutAfterARefusedOneEndsTheWarning();

private:
    Ptr<DeinterlacerEngine> makeEngine(VideoFixture &chain, bool invert = false);
    // Made, linked with `fieldCells` on its side and switched on.
    Ptr<DeinterlacerEngine> startEngine(VideoFixture &chain, int fieldCells, bool invert = false);
    void holdFieldsInSink(VideoFixture &chain, bool hold);
    void switchOn(const Ptr<DeinterlacerEngine> &engine, bool on);
    int intactHeldFields(VideoFixture &chain);
};

Ptr<DeinterlacerEngine> tst_DeinterlacerEngine::makeEngine(VideoFixture &chain, bool invert)
{
    return graph->make<DeinterlacerEngine>(chain.worker, [&] {
        auto *engine = new DeinterlacerEngine(QStringLiteral("deinterlacer"), chain.worker);
        // invertFields is set before the engine is returned, so the engine starts with the chosen
        // field order.
        Ptr<BoolKnob>(engine->panel->findKnob("invertFields"))->setValue(invert);
        return engine;
    });
}

Ptr<DeinterlacerEngine> tst_DeinterlacerEngine::startEngine(VideoFixture &chain, int fieldCells,
                                                            bool invert)
{
    const auto engine = makeEngine(chain, invert);
    chain.link(engine, fieldCells);
    switchOn(engine, true);
    return engine;
}

void tst_DeinterlacerEngine::holdFieldsInSink(VideoFixture &chain, bool hold)
{
    // With returnCells false, the sink keeps the cells it receives in held instead of sending them
    // back.
    Flow::runIn(chain.sink.data(), [&] { chain.sink->returnCells = !hold; });
}

void tst_DeinterlacerEngine::switchOn(const Ptr<DeinterlacerEngine> &engine, bool on)
{
    Flow::runIn(engine.data(), [&] { engine->switchEngineOnOff(on); });
}

// Reads every byte of each field the sink holds, in the sink's thread: the
// number of fields that still show the lines of the frame they were cut from.
int tst_DeinterlacerEngine::intactHeldFields(VideoFixture &chain)
{
    int intact = 0;
    Flow::runIn(chain.sink.data(), [&] {
        for (const ResourcePtr &field : chain.sink->held) {
            const Cell *cell = Valve::cellOf(field);
            const QByteArray bytes(static_cast<const char *>(cell->data), cell->capacity);
            const bool odd = cell->sequence % 2;
            // For example, sequence 3 is the odd field of frame 1, so it is compared with
            // framePattern(1) from byte 8 onward, which is 40 bytes.
            intact += bytes == framePattern(cell->sequence / 2).mid(odd ? stride : 0);
        }
    });
    return intact;
}

void tst_DeinterlacerEngine::fieldLayoutOnTheOutlet_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("fieldLines");
    QTest::newRow("576 lines") << 576 << 288;
    // 577 lines give 288 field lines, because the odd line count is halved with the remainder
    // dropped.
    QTest::newRow("577 lines") << 577 << 288;
}

void tst_DeinterlacerEngine::fieldLayoutOnTheOutlet()
{
    QFETCH(int, lines);
    QFETCH(int, fieldLines);
    VideoFixture chain(graph, frameProperties(720, lines, "UYVY", 2, 1440, 1440 * lines, true), 1);
    const auto engine = makeEngine(chain);
    chain.link(engine, 2);
    const QVariantMap fields = engine->outlet("out")->properties;
    QCOMPARE(fields.value("height").toInt(), fieldLines);
    // The field's line step is twice the frame's 1440 bytes, while the size still covers the whole
    // frame buffer.
    QCOMPARE(fields.value("bytesPerLine").toInt(), 2880);
    QCOMPARE(fields.value("size").toInt(), 1440 * lines);
    QCOMPARE(fields.value("interlaced").toBool(), true);
    QCOMPARE(fields.value("format").toString(), QString("UYVY"));
}

void tst_DeinterlacerEngine::fieldsAddressEveryOtherLine_data()
{
    addBoolCases("invert", "even lines first", "odd lines first");
}

void tst_DeinterlacerEngine::fieldsAddressEveryOtherLine()
{
    QFETCH(bool, invert);
    VideoFixture chain(graph, interlacedFrames(), 2);
    const auto engine = startEngine(chain, 4, invert);
    const QByteArray frame = framePattern(1);
    QVERIFY(chain.sendFrame(frame, 7, 5000));
    QTRY_COMPARE(chain.sink->receivedCount(), 2); // the second after half a period
    const QList<ReceivedCell> fields = chain.sink->received();
    const QByteArray evenLines = frame, oddLines = frame.mid(stride);
    // Frame sequence 7 gives field sequences 14 and 15.
    QCOMPARE(fields[0].sequence, 14);
    QCOMPARE(fields[1].sequence, 15);
    QCOMPARE(fields[0].timestamp, qint64(5000));
    // The second field is stamped 20 later, which is half of the 40 used for a first frame.
    QCOMPARE(fields[1].timestamp, qint64(5020));
    // The fields carry a tag of 0.0, not the 0.5 the source wrote into the frame.
    QCOMPARE(fields[0].tag, 0.0);
    QCOMPARE(fields[0].properties.value("topField").toBool(), !invert);
    QCOMPARE(fields[1].properties.value("topField").toBool(), invert);
    // The odd field ends where the frame's buffer does.
    QCOMPARE(fields[0].bytes, invert ? oddLines : evenLines);
    QCOMPARE(fields[1].bytes, invert ? evenLines : oddLines);
    // Both source cells are free again once both fields have been returned by the sink.
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
}

void tst_DeinterlacerEngine::secondFieldsFollowTheSmoothedPeriod()
{
    VideoFixture chain(graph, interlacedFrames(), 4);
    const auto engine = startEngine(chain, 8);
    // First frame: 40 / 2 without an update; 40 ms keeps 40; 60 ms gives 42;
    // a gap over a second and a step backwards are not periods.
    const qint64 stamps[] = { 1000, 1040, 1100, 7000, 6000 };
    const qint64 halves[] = { 20, 20, 21, 21, 21 };
    for (int i = 0; i < 5; ++i) {
        QVERIFY(chain.sendFrame(framePattern(i), i, stamps[i]));
        QTRY_COMPARE(chain.sink->receivedCount(), 2 * i + 2);
        const QList<ReceivedCell> fields = chain.sink->received();
        QCOMPARE(fields[2 * i].timestamp, stamps[i]);
        QCOMPARE(fields[2 * i + 1].timestamp, stamps[i] + halves[i]);
        // Field sequences follow the frame sequence i as 2i and 2i + 1.
        QCOMPARE(fields[2 * i + 1].sequence, 2 * i + 1);
    }
    QTRY_COMPARE(chain.sourceFreeCells(), 4);
}

void tst_DeinterlacerEngine::withOneFieldCellEveryFrameIsDropped()
{
    Flow::MessageLog log;
    VideoFixture chain(graph, interlacedFrames(), 2);
    const auto engine = startEngine(chain, 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(chain.sendFrame(framePattern(i), i, 100 + 40 * i));
    // A single field cell cannot take both of a frame's fields, so all three frames are dropped,
    // each with a debug message, and sent back to the source.
    QTRY_COMPARE(log.count(QtDebugMsg, "Deinterlacer dropped frame"), 3);
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
    QCOMPARE(chain.sink->receivedCount(), 0);
}

void tst_DeinterlacerEngine::switchingOffSendsTheHeldField()
{
    ManualClock clock; // stands still short of the due time
    VideoFixture chain(graph, interlacedFrames(), 1);
    const auto engine = makeEngine(chain);
    // The manual clock replaces the engine's timer, so onTimeout only sends the held field once
    // the clock says it is due.
    Flow::runIn(engine.data(), [&] { engine->timer = &clock; });
    chain.link(engine, 2);
    switchOn(engine, true);
    QVERIFY(chain.sendFrame(framePattern(1), 3, 10));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    Flow::runIn(engine.data(), [&] { engine->onTimeout(); });
    // The clock has not moved, so the second field is still held.
    QCOMPARE(chain.sink->receivedCount(), 1);
    clock.set(20);
    Flow::runIn(engine.data(), [&] { engine->onTimeout(); });
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    QTRY_COMPARE(chain.sourceFreeCells(), 1);
    QVERIFY(chain.sendFrame(framePattern(2), 4, 50));
    QTRY_COMPARE(chain.sink->receivedCount(), 3);
    switchOn(engine, false);
    QTRY_COMPARE(chain.sink->receivedCount(), 4);
    // The second frame has sequence 4, so its held odd field is 9. Switching off sends that field
    // at once instead of waiting for the timer.
    QCOMPARE(chain.sink->received().last().sequence, 9);
    QTRY_COMPARE(chain.sourceFreeCells(), 1);
    // Restores the engine's own timer before the local clock goes out of scope.
    Flow::runIn(engine.data(), [&] { engine->timer = engine->factory->timer; });
}

void tst_DeinterlacerEngine::aFrameGoesBackOnlyWithBothFields_data()
{
    addBoolCases("secondFirst", "fields back in order", "fields back reversed");
}

void tst_DeinterlacerEngine::aFrameGoesBackOnlyWithBothFields()
{
    QFETCH(bool, secondFirst);
    VideoFixture chain(graph, interlacedFrames(), 1);
    const auto engine = startEngine(chain, 2);
    holdFieldsInSink(chain, true);
    QVERIFY(chain.sendFrame(framePattern(1), 1, 10));
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    auto giveBack = [&](int i) {
        Flow::runIn(chain.sink.data(),
                    [&] { chain.sink->inlet("frames")->send(chain.sink->held.at(i)); });
    };
    giveBack(secondFirst ? 1 : 0);
    // Waits to show that the frame is still not returned after one field has come back.
    QTest::qWait(20);
    QCOMPARE(chain.sourceFreeCells(), 0);
    giveBack(secondFirst ? 0 : 1);
    QTRY_COMPARE(chain.sourceFreeCells(), 1);
    Flow::runIn(chain.sink.data(), [&] { chain.sink->held.clear(); });
}

void tst_DeinterlacerEngine::endingTheInletLinkKeepsFramesWhoseFieldsAreOut()
{
    VideoFixture chain(graph, interlacedFrames(), 1);
    const auto engine = startEngine(chain, 2);
    holdFieldsInSink(chain, true);
    const QByteArray frame = framePattern(5);
    QVERIFY(chain.sendFrame(frame, 1, 10));
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    // The source's link ends while both fields are downstream: their bytes stay
    // readable (AddressSanitizer watches this) until they come back.
    chain.source->outlet("frames")->unlink();
    Flow::runIn(chain.sink.data(), [&] {
        for (const ResourcePtr &field : chain.sink->held) {
            const Cell *cell = Valve::cellOf(field);
            const QByteArray bytes(static_cast<const char *>(cell->data), cell->capacity);
            // Field bytes are the frame's bytes starting at the field's first line, so each held
            // field must appear inside the frame.
            QVERIFY(frame.contains(bytes));
        }
        for (const ResourcePtr &field : chain.sink->held)
            chain.sink->inlet("frames")->send(field);
        chain.sink->held.clear();
    });
    QTest::qWait(20);
    // Returning both fields after the link ended gives the source no cell back.
    QCOMPARE(chain.sourceFreeCells(), 0); // the link's cells went with it
}

void tst_DeinterlacerEngine::unlinkingTheOutletKeepsFramesWhoseFieldsAreOut()
{
    Flow::MessageLog log;
    VideoFixture chain(graph, interlacedFrames(), 2);
    const auto engine = startEngine(chain, 4);
    holdFieldsInSink(chain, true);
    QVERIFY(chain.sendFrame(framePattern(0), 0, 10));
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    // With the outlet unlinked, frames 1 and 2 cannot be split and are dropped. Frame 0 stays out
    // while its two fields sit in the sink.
    engine->outlet("out")->unlink();
    // The source refills whatever cell it gets back; none may be the frame
    // the held fields look into.
    for (int i = 1; i <= 2; ++i) {
        QTRY_VERIFY(chain.sourceFreeCells() > 0);
        QVERIFY(chain.sendFrame(framePattern(i), i, 10 + 40 * i));
        QTRY_COMPARE(log.count(QtDebugMsg, "Deinterlacer dropped frame"), i);
    }
    // One of the two source cells stays out, since it holds frame 0 for the fields in the sink.
    QTRY_COMPARE(chain.sourceFreeCells(), 1);
    // Both held fields still match frame 0, so the frames that were refilled and sent went into
    // the other cell.
    QCOMPARE(intactHeldFields(chain), 2);
    Flow::runIn(chain.sink.data(), [&] { chain.sink->held.clear(); });
    QTRY_COMPARE(chain.sourceFreeCells(), 2); // back once both fields died
}

void tst_DeinterlacerEngine::removalKeepsFramesUntilTheirFieldsDie()
{
    VideoFixture chain(graph, interlacedFrames(), 3);
    const auto engine = startEngine(chain, 4);
    holdFieldsInSink(chain, true);
    for (int i = 0; i < 2; ++i)
        QVERIFY(chain.sendFrame(framePattern(i), i, 10 + 40 * i));
    QTRY_COMPARE(chain.sink->receivedCount(), 4); // every field is downstream
    // The frames are tracked with QPointer, so the test can see when each cell is destroyed.
    QList<QPointer<Cell>> frames;
    Flow::runIn(chain.source.data(), [&] {
        for (const ResourcePtr &cell : chain.source->outlet("frames")->children)
            frames.append(Valve::cellOf(cell));
    });
    Flow::runIn(engine.data(), [&] { engine->remove(); });
    // The source's link ended with the removal: the frames are only held.
    QCOMPARE(intactHeldFields(chain), 4);
    // The removed engine returned no frame to the source.
    QCOMPARE(chain.source->returnedCount(), 0);
    Flow::runIn(chain.sink.data(), [&] { chain.sink->held.clear(); });
    // Each frame's cell is destroyed only once the sink lets go of its fields.
    QTRY_VERIFY(std::all_of(frames.begin(), frames.end(),
                            [](const QPointer<Cell> &frame) { return frame.isNull(); }));
}

void tst_DeinterlacerEngine::switchingAfterRemoval_data()
{
    QTest::addColumn<bool>("onBefore"); // with a field held back when on
    QTest::addColumn<bool>("onAfter");
    QTest::addColumn<int>("status");
    // An engine that was off stays EngineOff after a switch-on. An engine that was on keeps
    // EngineOn when switched on again and reports EngineOff when switched off.
    QTest::newRow("off, switched on") << false << true << int(EngineOff);
    QTest::newRow("on, switched on") << true << true << int(EngineOn);
    QTest::newRow("on, switched off") << true << false << int(EngineOff);
}

// Whoever still holds a removed engine may switch it: nothing happens beyond
// the status of a switch-off.
void tst_DeinterlacerEngine::switchingAfterRemoval()
{
    QFETCH(bool, onBefore);
    QFETCH(bool, onAfter);
    QFETCH(int, status);
    ManualClock clock; // stands still short of the held field's due time
    VideoFixture chain(graph, interlacedFrames(), 2);
    const auto engine = makeEngine(chain);
    AbstractTimer *own = nullptr;
    Flow::runIn(engine.data(), [&] {
        // The engine's own timer is saved, so it can be put back inside the same runIn call before
        // the clock is destroyed.
        own = engine->timer;
        engine->timer = &clock;
    });
    chain.link(engine, 4);
    switchOn(engine, onBefore);
    if (onBefore) {
        QVERIFY(chain.sendFrame(framePattern(1), 1, 10));
        QTRY_COMPARE(chain.sink->receivedCount(), 1);
    }
    int after = -1;
    Flow::runIn(engine.data(), [&] {
        engine->remove();
        engine->switchEngineOnOff(onAfter);
        after = engine->status;
        engine->timer = own;
    });
    QCOMPARE(after, status);
    // With a field held back, only the first field arrived, and neither a switch-on nor a
    // switch-off after removal sends the second one.
    QCOMPARE(chain.sink->receivedCount(), onBefore ? 1 : 0);
}

void tst_DeinterlacerEngine::refusedLayoutReturnsFramesUntouched()
{
    VideoFixture chain(graph, interlacedFrames(0), 2);
    const auto engine = startEngine(chain, 4);
    // The layout with stride 0 leaves the engine in the warning state even after it is switched
    // on.
    QCOMPARE(engine->status, int(EngineWarning));
    QVERIFY(engine->statusText.startsWith("Frames not split: "));
    QVERIFY(chain.sendFrame(framePattern(1), 1, 10));
    // The frame goes straight back to the source, and no field reaches the sink.
    QTRY_COMPARE(chain.source->returnedCount(), 1);
    QCOMPARE(chain.sink->receivedCount(), 0);
}

void tst_DeinterlacerEngine::aGoodLayoutAfterARefusedOneEndsTheWarning_data()
{
    addBoolCases("on", "switched off", "switched on");
}

void tst_DeinterlacerEngine::aGoodLayoutAfterARefusedOneEndsTheWarning()
{
    QFETCH(bool, on);
    VideoFixture chain(graph, interlacedFrames(0), 2);
    const auto engine = makeEngine(chain);
    chain.link(engine, 4);
    if (on)
        switchOn(engine, true);
    QCOMPARE(engine->status, int(EngineWarning));
    // Both links are removed before the source gets the good layout, so relinking makes the engine
    // read the frame format again.
    engine->outlet("out")->unlink();
    engine->inlet("in")->unlink();
    Flow::runIn(chain.source.data(),
                [&] { chain.source->outlet("frames")->properties = interlacedFrames(); });
    chain.link(engine, 4);
    // The warning clears, and the status and text follow the on or off state the engine had
    // before.
    QCOMPARE(engine->status, int(on ? EngineOn : EngineOff));
    QCOMPARE(engine->statusText, QString(on ? "ON" : "OFF"));
    switchOn(engine, true);
    QCOMPARE(engine->status, int(EngineOn));
    QVERIFY(chain.sendFrame(framePattern(1), 1, 10));
    QTRY_VERIFY(chain.sink->receivedCount() >= 1); // split again
}

QTEST_MAIN(tst_DeinterlacerEngine)
#include "tst_deinterlacerengine.moc"
