/*
 * Tests the image converter engine inside a source, converter and sink chain that VideoFixture
 * builds, and tests YuvPacker on its own. Most tests make the converter, request an output format
 * through its outputFormat knob, link it, send frames and wait with QTRY for the sink. The
 * expected bytes come from reference, a pixel-by-pixel conversion through the same tables. The
 * cases cover every supported format pair, odd widths, padded strides, the Copy format, refused
 * and re-read layouts, cell sizes, format requests while linked, frame dropping and slots called
 * after removal.
 */
#include "VideoFixture.h"

#include "EnumKnob.h"
#include "ImageConverterEngine.h"
#include "Panel.h"
#include "PixelFormat.h"
#include "Valve.h"
#include "YuvConversionTables.h"
#include "YuvPacker.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Media;

namespace {

// Fills the buffer with repeatable bytes that depend on position and seed; the (i*i)%13 term keeps
// the bytes from being a plain arithmetic ramp.
QByteArray pattern(int bytes, int seed)
{
    QByteArray b(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 37 + seed * 101 + (i * i) % 13) & 0xff);
    return b;
}

// The conversion written out pixel by pixel from the tables.
QByteArray reference(const QByteArray &in, int width, int height, int inFormat, int inStride,
                     int outFormat, const YuvConversionTables &t = converterYuvTables)
{
    // YUYV and UYVY are 2 bytes per pixel, and the output lines are tightly packed.
    const int outStride = width * 2;
    QByteArray out(outStride * height, 0);
    // The bytes are read as unsigned so that they index the 256-entry tables as 0..255.
    const auto *s = reinterpret_cast<const unsigned char *>(in.constData());
    const bool uyvy = outFormat == PixelFormat::UYVY;
    for (int y = 0; y < height; ++y) {
        const unsigned char *line = s + y * inStride;
        char *o = out.data() + y * outStride;
        // Grey input copies luma through unchanged and writes neutral chroma 128; UYVY puts the
        // chroma byte first in each pixel.
        if (inFormat == PixelFormat::Y) {
            for (int x = 0; x < width; ++x) {
                o[2 * x + (uyvy ? 1 : 0)] = char(line[x]);
                o[2 * x + (uyvy ? 0 : 1)] = char(128);
            }
            continue;
        }
        // BGR and BGRX keep blue in byte 0 and red in byte 2; the X byte of the 4-byte formats is
        // skipped through the step.
        const int step = PixelFormat::bytesPerPixel(inFormat);
        const bool bgr = inFormat == PixelFormat::BGR || inFormat == PixelFormat::BGRX;
        // Only whole pairs are converted, so with an odd width the last pixel's two output bytes
        // stay 0.
        for (int p = 0; p < width / 2; ++p) {
            int r[2], g[2], b[2];
            for (int k = 0; k < 2; ++k) {
                const unsigned char *px = line + (2 * p + k) * step;
                r[k] = bgr ? px[2] : px[0];
                g[k] = px[1];
                b[k] = bgr ? px[0] : px[2];
            }
            // Both pixels' Cb contributions are summed and shifted by 17, which divides by 65536
            // and by 2 with flooring. The offset is then added and the result clamped to 0..255.
            // Red beside black: −2477054 >> 17 = −19, so U = 109.
            const int u = qBound(0,
                                 t.chromaOffset
                                         + ((t.cbFromR[r[0]] + t.cbFromG[g[0]] + t.cbFromB[b[0]]
                                             + t.cbFromR[r[1]] + t.cbFromG[g[1]] + t.cbFromB[b[1]])
                                            >> 17),
                                 255);
            // No crFromR table is read: Cr's red weight and Cb's blue weight are both 0.5 × f × sC
            // in the table formulas, so cbFromB stands in. For full red, 7340032 >> 17 = 56, so V
            // = 184.
            const int v = qBound(0,
                                 t.chromaOffset
                                         + ((t.cbFromB[r[0]] + t.crFromG[g[0]] + t.crFromB[b[0]]
                                             + t.cbFromB[r[1]] + t.crFromG[g[1]] + t.crFromB[b[1]])
                                            >> 17),
                                 255);
            // Luma is computed per pixel and is not averaged over the pair.
            const int y0 = t.luma(r[0], g[0], b[0]), y1 = t.luma(r[1], g[1], b[1]);
            // YUYV stores Y0 U Y1 V and UYVY stores U Y0 V Y1.
            const int quad[4] = { uyvy ? u : y0, uyvy ? y0 : u, uyvy ? v : y1, uyvy ? y1 : v };
            for (int k = 0; k < 4; ++k)
                o[4 * p + k] = char(quad[k]);
        }
    }
    return out;
}

// Lines of pixel pairs where, line by line, one channel of one pixel of each
// pair runs through every value 0..255 while the other bytes are random; then
// wholly random lines. `pairs` is at least 256.
QByteArray everyValueFrame(int inFormat, int pairs, int stride, int randomLines, quint32 seed)
{
    // One sweep line is made per byte of each of the two pixels of a pair; RGB gives 6 sweep lines
    // plus the random ones.
    const int step = PixelFormat::bytesPerPixel(inFormat);
    const int lines = step * 2 + randomLines;
    QRandomGenerator random(seed);
    QByteArray frame(stride * lines, 0);
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(random.bounded(256));
    for (int line = 0; line < step * 2; ++line) {
        // line / step picks the first or second pixel of the pair, and line % step picks which of
        // its bytes is swept.
        const int pixel = line / step, byte = line % step;
        // p % 256 repeats the sweep, and with at least 256 pairs each value appears at least once.
        for (int p = 0; p < pairs; ++p)
            frame[line * stride + (2 * p + pixel) * step + byte] = char(p % 256);
    }
    return frame;
}

} // namespace

// Registers the type so that a YuvConversionTables column can be added and fetched as test data.
Q_DECLARE_METATYPE(YuvConversionTables)

class tst_ImageConverterEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void convertsEveryPairExactly_data();
    void convertsEveryPairExactly();
    void workedPixels_data();
    void workedPixels();
    void packerMatchesTheTablesForEveryValue_data();
    void packerMatchesTheTablesForEveryValue();
    void copyResolvesToTheInputFormatAndSurvivesRelinking();
    void copiesLineByLineAcrossStrides();
    void unsupportedFormatsWarnOnceAndReturnFrames_data();
    void unsupportedFormatsWarnOnceAndReturnFrames();
    void refusedLayoutsNeverTouchAFrame_data();
    void refusedLayoutsNeverTouchAFrame();
    void cellsAreSizedFromAcceptedLayoutsOnly_data();
    void cellsAreSizedFromAcceptedLayoutsOnly();
    void rereadLayoutsAreCheckedLikeLinks_data();
    void rereadLayoutsAreCheckedLikeLinks();
    void requestsThatChangeTheCellSizeAreRefusedWhileLinked();
    void onlyTheNewestFrameIsConverted();
    void slotsAfterRemovalOrWhileUnlinkedDoNothing_data();
    void slotsAfterRemovalOrWhileUnlinkedDoNothing();

private:
    // The engine is created through the graph on the fixture's worker, with the name "converter".
    Ptr<ImageConverterEngine> makeConverter(VideoFixture &chain);
    // The output format is chosen through the panel's outputFormat enum knob; its value is a
    // PixelFormat index.
    Ptr<EnumKnob> knob(const Ptr<ImageConverterEngine> &engine);
    void request(const Ptr<ImageConverterEngine> &engine, int index);
};

Ptr<ImageConverterEngine> tst_ImageConverterEngine::makeConverter(VideoFixture &chain)
{
    return graph->make<ImageConverterEngine>(chain.worker, [&] {
        return new ImageConverterEngine(QStringLiteral("converter"), chain.worker);
    });
}

Ptr<EnumKnob> tst_ImageConverterEngine::knob(const Ptr<ImageConverterEngine> &engine)
{
    return engine->panel->findKnob(QStringLiteral("outputFormat"));
}

void tst_ImageConverterEngine::request(const Ptr<ImageConverterEngine> &engine, int index)
{
    // The request is made through Flow::runIn on the engine, so the engine can refuse it in the
    // same way it refuses any other request.
    Flow::runIn(engine.data(), [&] { knob(engine)->requestValue(index); });
}

void tst_ImageConverterEngine::convertsEveryPairExactly_data()
{
    QTest::addColumn<int>("inFormat");
    QTest::addColumn<int>("outFormat");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("padding"); // bytes after each input line
    // These are the input formats the converter turns into YUYV and UYVY; each pair gets a tight
    // row of width 6 and a row of width 5 with 3 padding bytes.
    for (int in : { PixelFormat::RGB, PixelFormat::BGR, PixelFormat::RGBX, PixelFormat::BGRX,
                    PixelFormat::Y }) {
        for (int out : { PixelFormat::YUYV, PixelFormat::UYVY }) {
            const QString name
                    = PixelFormat::names().at(in) + " to " + PixelFormat::names().at(out);
            QTest::newRow(qPrintable(name)) << in << out << 6 << 0;
            QTest::newRow(qPrintable(name + ", odd width, padded")) << in << out << 5 << 3;
        }
    }
}

void tst_ImageConverterEngine::convertsEveryPairExactly()
{
    QFETCH(int, inFormat);
    QFETCH(int, outFormat);
    QFETCH(int, width);
    QFETCH(int, padding);
    // Three lines make the stride matter: RGB at width 5 with padding 3 gives a stride of 18 and a
    // size of 54.
    const int height = 3, bpp = PixelFormat::bytesPerPixel(inFormat);
    const int stride = width * bpp + padding, size = stride * height;
    VideoFixture chain(
            graph,
            frameProperties(width, height, PixelFormat::names().at(inFormat), bpp, stride, size),
            2);
    const auto converter = makeConverter(chain);
    request(converter, outFormat);
    chain.link(converter, 2);
    // The output is tightly packed at 2 bytes per pixel: width 5 gives 10 bytes per line and 30 in
    // all, whatever the input padding.
    QCOMPARE(converter->outlet("out")->properties.value("bytesPerLine").toInt(), width * 2);
    QCOMPARE(converter->outlet("out")->properties.value("size").toInt(), width * 2 * height);
    QCOMPARE(converter->outlet("out")->properties.value("format").toString(),
             PixelFormat::names().at(outFormat));
    for (int frame = 0; frame < 2; ++frame) {
        const QByteArray bytes = pattern(size, frame);
        // The sequence and timestamp vary per frame, so the checks below show they are carried
        // through to the output cell.
        QVERIFY(chain.sendFrame(bytes, 40 + frame, 1000 + frame));
        QTRY_COMPARE(chain.sink->receivedCount(), frame + 1);
        const ReceivedCell got = chain.sink->received().last();
        QCOMPARE(got.sequence, 40 + frame);
        QCOMPARE(got.timestamp, qint64(1000 + frame));
        QCOMPARE(got.tag, 0.5);
        // The output must equal the reference byte for byte, including the zeroed last pixel of an
        // odd width.
        QCOMPARE(got.bytes, reference(bytes, width, height, inFormat, stride, outFormat));
    }
    // Every source cell must come back once both frames are done.
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
}

void tst_ImageConverterEngine::workedPixels_data()
{
    QTest::addColumn<QByteArray>("rgb");
    QTest::addColumn<QByteArray>("yuyv");
    // 0xeb is 235 and 0x80 is 128: white is luma 235 with neutral chroma.
    QTest::newRow("white pair") << QByteArray(6, char(255)) << QByteArray::fromHex("eb80eb80");
    QTest::newRow("black pair") << QByteArray(6, 0) << QByteArray::fromHex("10801080");
    // U = 128 + (-2477054 >> 17) = 109, V = 128 + (7340032 >> 17) = 184.
    QTest::newRow("red beside black")
            << QByteArray::fromHex("ff0000000000") << QByteArray::fromHex("516d10b8");
}

void tst_ImageConverterEngine::workedPixels()
{
    QFETCH(QByteArray, rgb);
    QFETCH(QByteArray, yuyv);
    // The frame is one line of 2 RGB pixels with a tight stride of 6 bytes.
    VideoFixture chain(graph, frameProperties(2, 1, "RGB", 3, 6, 6), 1);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    chain.link(converter, 1);
    QVERIFY(chain.sendFrame(rgb, 1));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    QCOMPARE(chain.sink->received().first().bytes, yuyv);
}

// 4 table sets × 5 inputs × 2 outputs give 40 rows.
void tst_ImageConverterEngine::packerMatchesTheTablesForEveryValue_data()
{
    QTest::addColumn<int>("inFormat");
    QTest::addColumn<int>("outFormat");
    QTest::addColumn<YuvConversionTables>("tables");
    YuvConversionTables fullRange, clamped;
    // A full-range set: luma fills 0..255 with offset 0.
    QVERIFY(fullRange.initExplicit(0.114, 0.299, 255, 0, 255, 128, 255));
    // Sums far outside 0..255 on both sides: the limits decide.
    QVERIFY(clamped.initExplicit(0.2, 0.3, 700, 200, 900, 20, 255));
    // converterYuvTables is the default table set that the engine converts with, and reference
    // uses it unless it is given another.
    const QList<QPair<const char *, YuvConversionTables>> tableSets = {
        { "BT.601", converterYuvTables },
        { "BT.709", standardYuvTables(true) },
        { "full range", fullRange },
        { "clamped", clamped },
    };
    for (const auto &set : tableSets) {
        for (int in : { PixelFormat::RGB, PixelFormat::BGR, PixelFormat::RGBX, PixelFormat::BGRX,
                        PixelFormat::Y }) {
            for (int out : { PixelFormat::YUYV, PixelFormat::UYVY }) {
                QTest::addRow("%s, %s to %s", set.first, qPrintable(PixelFormat::names().at(in)),
                              qPrintable(PixelFormat::names().at(out)))
                        << in << out << set.second;
            }
        }
    }
}

// Blocks of pairs and single pairs, an odd width and a padded stride.
void tst_ImageConverterEngine::packerMatchesTheTablesForEveryValue()
{
    QFETCH(int, inFormat);
    QFETCH(int, outFormat);
    QFETCH(YuvConversionTables, tables);
    // 259 pairs meet everyValueFrame's minimum of 256, and width 2 × 259 + 1 = 519 is odd, so one
    // pixel per line stays unconverted.
    const int pairs = 259, width = 2 * pairs + 1;
    // The 5 extra bytes per line check that the packer moves by stride and not by width.
    const int stride = width * PixelFormat::bytesPerPixel(inFormat) + 5;
    // Each seed changes the random bytes around the swept channel.
    for (quint32 seed : { 1u, 2u, 3u }) {
        const QByteArray frame = everyValueFrame(inFormat, pairs, stride, 4, seed);
        // height is two sweep lines per byte of a pixel plus the 4 random lines, so RGB gives 10.
        const int height = frame.size() / stride;
        QByteArray packed(width * 2 * height, 0);
        // The packer runs directly, with no engine, and writes tightly packed lines of width × 2
        // bytes.
        YuvPacker(inFormat, outFormat, tables)
                .convert(reinterpret_cast<const unsigned char *>(frame.constData()), stride,
                         reinterpret_cast<unsigned char *>(packed.data()), width * 2, width,
                         height);
        QCOMPARE(packed, reference(frame, width, height, inFormat, stride, outFormat, tables));
    }
}

void tst_ImageConverterEngine::copyResolvesToTheInputFormatAndSurvivesRelinking()
{
    VideoFixture chain(graph, frameProperties(2, 2, "BGRX", 4, 8, 16), 1);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    // Copy requested after YUYV replaces it before the link is made.
    request(converter, PixelFormat::Copy);
    chain.link(converter, 1);
    // Linking resolves Copy to the input format: BGRX is index 4 in the name list.
    Flow::runIn(converter.data(), [&] { QCOMPARE(knob(converter)->value(), 4); });
    QCOMPARE(converter->outlet("out")->properties.value("format").toString(), QString("BGRX"));
    QCOMPARE(converter->outlet("out")->properties.value("bytesPerPixel").toInt(), 4);
    const QByteArray frame = pattern(16, 3);
    QVERIFY(chain.sendFrame(frame, 1));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    // The input stride of 8 is tight for 2 BGRX pixels, so the copy equals the frame.
    QCOMPARE(chain.sink->received().first().bytes, frame);

    // A new source of another format: "Copy" still holds.
    converter->outlet("out")->unlink();
    converter->inlet("in")->unlink();
    Flow::runIn(chain.source.data(), [&] {
        // RGB now has 6 bytes of pixels in a stride of 8, so each line has 2 padding bytes.
        chain.source->outlet("frames")->properties = frameProperties(2, 2, "RGB", 3, 8, 16);
    });
    chain.link(converter, 1);
    // Copy is still in force and now resolves to RGB, index 1.
    Flow::runIn(converter.data(), [&] { QCOMPARE(knob(converter)->value(), 1); });
    QCOMPARE(converter->outlet("out")->properties.value("format").toString(), QString("RGB"));
    QVERIFY(chain.sendFrame(frame, 2));
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    const QByteArray copied = chain.sink->received().last().bytes;
    // The output is tight: 2 lines × 6 bytes = 12.
    QCOMPARE(copied.size(), 12);
    QCOMPARE(copied.left(6), frame.left(6));
    // The second line is read from offset 8, the input stride, and written at offset 6.
    QCOMPARE(copied.mid(6), frame.mid(8, 6));
}

void tst_ImageConverterEngine::copiesLineByLineAcrossStrides()
{
    // 3 RGB pixels fill 9 of each 12-byte input line.
    VideoFixture chain(graph, frameProperties(3, 2, "RGB", 3, 12, 24), 1);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::RGB);
    chain.link(converter, 1);
    const QByteArray frame = pattern(24, 5);
    QVERIFY(chain.sendFrame(frame, 1));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    // The output drops the 3 padding bytes of each line: 9 + 9 = 18 bytes.
    QCOMPARE(chain.sink->received().first().bytes, frame.left(9) + frame.mid(12, 9));
}

void tst_ImageConverterEngine::unsupportedFormatsWarnOnceAndReturnFrames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("warning");
    // BGR input is read, but RGB is not offered as an output for it.
    QTest::newRow("RGB out of BGR")
            << "BGR" << 3 << int(PixelFormat::RGB) << "unsupported output image format: \"RGB\"";
    QTest::newRow("YUYV out of XRGB")
            << "XRGB" << 4 << int(PixelFormat::YUYV) << "unsupported input image format: \"XRGB\"";
    QTest::newRow("UYVY out of YUYV")
            << "YUYV" << 2 << int(PixelFormat::UYVY) << "unsupported input image format: \"YUYV\"";
}

void tst_ImageConverterEngine::unsupportedFormatsWarnOnceAndReturnFrames()
{
    QFETCH(QString, input);
    QFETCH(int, bytesPerPixel);
    QFETCH(int, output);
    QFETCH(QString, warning);
    // The log is created before the chain so that it captures the warning raised when the chain is
    // linked or run.
    Flow::MessageLog log;
    VideoFixture chain(
            graph,
            frameProperties(2, 2, input, bytesPerPixel, 2 * bytesPerPixel, 4 * bytesPerPixel), 2);
    const auto converter = makeConverter(chain);
    request(converter, output);
    chain.link(converter, 1);
    // Three frames are sent to show that the warning does not repeat per frame.
    for (int i = 0; i < 3; ++i)
        QVERIFY(chain.sendFrame(pattern(4 * bytesPerPixel, i), i));
    // The refused frames are still handed back: all the source cells return while the sink gets
    // nothing.
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
    QCOMPARE(chain.sink->receivedCount(), 0);
    QCOMPARE(log.count(QtWarningMsg, warning), 1);
    int freeOut = 0;
    // The outlet's cells are counted through Flow::runIn on the converter; its one cell is still
    // free, so no output was sent.
    Flow::runIn(converter.data(), [&] { freeOut = converter->outlet("out")->cells.count(); });
    QCOMPARE(freeOut, 1);
}

void tst_ImageConverterEngine::refusedLayoutsNeverTouchAFrame_data()
{
    QTest::addColumn<QVariantMap>("layout");
    QTest::newRow("stride 0") << frameProperties(4, 2, "RGB", 3, 0, 24);
    QTest::newRow("height 0") << frameProperties(4, 0, "RGB", 3, 12, 24);
    QTest::newRow("size short") << frameProperties(4, 2, "RGB", 3, 12, 20);
    QTest::newRow("bytes per pixel not the format's") << frameProperties(4, 2, "RGB", 4, 16, 32);
    // 4000 × 4000 RGB needs 12000 × 3999 + 12000 = 48,000,000 bytes, far past 100.
    QTest::newRow("4000 x 4000 in 100 bytes") << frameProperties(4000, 4000, "RGB", 3, 12000, 100);
}

void tst_ImageConverterEngine::refusedLayoutsNeverTouchAFrame()
{
    QFETCH(QVariantMap, layout);
    VideoFixture chain(graph, layout, 2);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    chain.link(converter, 1);
    // A refused layout sets the warning status, and the status text begins with the reason prefix.
    QCOMPARE(converter->status, int(EngineWarning));
    QVERIFY(converter->statusText.startsWith("Input frames refused: "));
    // No cell is sized from a layout that was refused.
    QCOMPARE(converter->outlet("out")->properties.value("size").toInt(), 0);
    // The single output cell has capacity 0.
    QCOMPARE(freeCellCapacities(converter->outlet("out")), QList<int>{ 0 });
    // qMax makes sure at least one byte is sent.
    const int size = qMax(layout.value("size").toInt(), 1);
    QVERIFY(chain.sendFrame(pattern(size, 1), 1));
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
    QCOMPARE(chain.sink->receivedCount(), 0);
}

void tst_ImageConverterEngine::cellsAreSizedFromAcceptedLayoutsOnly_data()
{
    QTest::addColumn<QVariantMap>("layout");
    QTest::addColumn<int>("inBytes");
    QTest::addColumn<int>("outBytes");
    // Accepted: 24 bytes in, and 4 × 2 pixels × 2 bytes = 16 out.
    QTest::newRow("accepted") << frameProperties(4, 2, "RGB", 3, 12, 24) << 24 << 16;
    QTest::newRow("size short") << frameProperties(4, 2, "RGB", 3, 12, 20) << 0 << 0;
    // Size and stride are both INT_MAX: the second line would start at INT_MAX, already past the
    // size.
    QTest::newRow("size 2^31-1, last line past it")
            << frameProperties(4, 2, "RGB", 3, INT_MAX, INT_MAX) << 0 << 0;
}

// The converter makes the cells of both its links, its source's too.
void tst_ImageConverterEngine::cellsAreSizedFromAcceptedLayoutsOnly()
{
    QFETCH(QVariantMap, layout);
    QFETCH(int, inBytes);
    QFETCH(int, outBytes);
    // The fixture makes no cells here; the counts of 2 come from the links below.
    VideoFixture chain(graph, layout, 0);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    const Ptr<Valve> upstream = chain.source->outlet("frames");
    Valve::link(upstream, 0, converter->inlet("in"), 2);
    Valve::link(converter->outlet("out"), 2, chain.sink->inlet("frames"), 0);
    // An accepted layout leaves the engine off, and a refused one sets the warning status.
    QCOMPARE(converter->status, int(inBytes ? EngineOff : EngineWarning));
    // Both source cells are sized by the converter, and they get capacity 0 when the layout is
    // refused.
    QCOMPARE(freeCellCapacities(upstream), QList<int>({ inBytes, inBytes }));
    QCOMPARE(freeCellCapacities(converter->outlet("out")), QList<int>({ outBytes, outBytes }));
}

void tst_ImageConverterEngine::rereadLayoutsAreCheckedLikeLinks_data()
{
    QTest::addColumn<QVariantMap>("change");
    // A negative stride must be refused when the layout is re-read, just as a link would refuse
    // it.
    QTest::newRow("stride -12") << QVariantMap{ { "bytesPerLine", -12 } };
    QTest::newRow("4000 x 4000 in the old size")
            << QVariantMap{ { "width", 4000 }, { "height", 4000 }, { "bytesPerLine", 12000 } };
}

void tst_ImageConverterEngine::rereadLayoutsAreCheckedLikeLinks()
{
    QFETCH(QVariantMap, change);
    const QVariantMap layout = frameProperties(4, 2, "RGB", 3, 12, 24);
    VideoFixture chain(graph, layout, 2);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    chain.link(converter, 2);
    const Ptr<Valve> upstream = chain.source->outlet("frames");
    // Mimics a layout change while linked: the source's outlet properties are replaced, then the
    // converter's slot is called directly in its own context.
    auto reread = [&](const QVariantMap &properties) {
        Flow::runIn(chain.source.data(), [&] { upstream->properties = properties; });
        Flow::runIn(converter.data(), [&] { converter->onInputFormatChanged(); });
    };
    // Each change overrides only its own keys of the valid layout.
    QVariantMap changed = layout;
    for (auto it = change.cbegin(); it != change.cend(); ++it)
        changed.insert(it.key(), it.value());
    reread(changed);
    QCOMPARE(converter->status, int(EngineWarning));
    QVERIFY(converter->statusText.startsWith("Input frames refused: "));
    QCOMPARE(converter->outlet("out")->properties.value("size").toInt(), 0);
    // While the layout is refused, a frame is handed back unconverted.
    QVERIFY(chain.sendFrame(pattern(24, 1), 1));
    QTRY_COMPARE(chain.sourceFreeCells(), 2);
    QCOMPARE(chain.sink->receivedCount(), 0);
    // Read back the layout of the link: frames are converted again.
    reread(layout);
    QCOMPARE(converter->status, int(EngineOff));
    // 4 × 2 pixels × 2 bytes = 16.
    QCOMPARE(converter->outlet("out")->properties.value("size").toInt(), 16);
    const QByteArray bytes = pattern(24, 2);
    QVERIFY(chain.sendFrame(bytes, 2));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    QCOMPARE(chain.sink->received().first().bytes,
             reference(bytes, 4, 2, PixelFormat::RGB, 12, PixelFormat::YUYV));
}

void tst_ImageConverterEngine::requestsThatChangeTheCellSizeAreRefusedWhileLinked()
{
    // 2 × 2 RGB packed to YUYV needs 8-byte output cells.
    VideoFixture chain(graph, frameProperties(2, 2, "RGB", 3, 6, 12), 1);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    chain.link(converter, 1);
    // RGBX at 4 bytes per pixel would need 16 bytes, so while linked the request is refused and
    // the knob stays at YUYV.
    request(converter, PixelFormat::RGBX); // 4 bytes per pixel: cells hold 2
    Flow::runIn(converter.data(),
                [&] { QCOMPARE(knob(converter)->value(), int(PixelFormat::YUYV)); });
    request(converter, PixelFormat::UYVY); // same size: taken
    Flow::runIn(converter.data(),
                [&] { QCOMPARE(knob(converter)->value(), int(PixelFormat::UYVY)); });
    QCOMPARE(converter->outlet("out")->properties.value("format").toString(), QString("UYVY"));
    QVERIFY(chain.sendFrame(QByteArray(12, char(255)), 1));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    // For white in UYVY each pixel pair is 80 eb 80 eb, and 2 lines of 2 pixels give 8 bytes.
    QCOMPARE(chain.sink->received().first().bytes, QByteArray::fromHex("80eb80eb80eb80eb"));
}

void tst_ImageConverterEngine::onlyTheNewestFrameIsConverted()
{
    Flow::MessageLog log;
    // A 2 × 1 grey layout with 4 source cells; the converter has 1 output cell.
    VideoFixture chain(graph, frameProperties(2, 1, "Y", 1, 2, 2), 4);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    chain.link(converter, 1);
    // The sink keeps the cells it receives, so the single output cell does not come back.
    Flow::runIn(chain.sink.data(), [&] { chain.sink->returnCells = false; });
    QVERIFY(chain.sendFrame(QByteArray::fromHex("0102"), 1));
    QTRY_COMPARE(chain.sink->receivedCount(), 1);
    // The one output cell is held downstream: each newer frame pushes out the
    // one waiting before it.
    for (int i = 2; i <= 4; ++i)
        QVERIFY(chain.sendFrame(QByteArray(2, char(i)), i));
    QTRY_COMPARE(log.count(QtDebugMsg, "Image converter dropped frame"), 2);
    Flow::runIn(chain.sink.data(), [&] {
        // The held cells are handed back through the sink's inlet, which frees the output cell for
        // the waiting frame.
        for (const ResourcePtr &cell : chain.sink->held)
            chain.sink->inlet("frames")->send(cell);
        chain.sink->held.clear();
        chain.sink->returnCells = true;
    });
    QTRY_COMPARE(chain.sink->receivedCount(), 2);
    QCOMPARE(chain.sink->received().last().sequence, 4);
    // Grey 4 with neutral chroma gives 04 80 04 80.
    QCOMPARE(chain.sink->received().last().bytes, QByteArray::fromHex("04800480"));
    // All 4 source cells are back, the dropped frames' cells among them.
    QTRY_COMPARE(chain.sourceFreeCells(), 4);
}

void tst_ImageConverterEngine::slotsAfterRemovalOrWhileUnlinkedDoNothing_data()
{
    QTest::addColumn<bool>("removed"); // else never linked
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("index"); // the argument; -1 for a slot without
    const QByteArray reread("onInputFormatChanged()"), request("onOutputFormatRequested(int)");
    // Each row names a slot by its signature and gives the int argument, or −1 when the slot takes
    // none.
    QTest::newRow("removed, layout read again") << true << reread << -1;
    QTest::newRow("removed, Copy requested") << true << request << int(PixelFormat::Copy);
    QTest::newRow("removed, YUYV requested") << true << request << int(PixelFormat::YUYV);
    QTest::newRow("removed, timing toggled") << true << QByteArray("toggleDumpTime()") << -1;
    QTest::newRow("unlinked, layout read again") << false << reread << -1;
}

// Called directly, as by whoever still holds the engine: no null handle is
// met, and the status and the outlet's layout stay as they were.
void tst_ImageConverterEngine::slotsAfterRemovalOrWhileUnlinkedDoNothing()
{
    QFETCH(bool, removed);
    QFETCH(QByteArray, slot);
    QFETCH(int, index);
    VideoFixture chain(graph, frameProperties(4, 2, "RGB", 3, 12, 24), 1);
    const auto converter = makeConverter(chain);
    request(converter, PixelFormat::YUYV);
    // A row is either removed after linking or never linked at all.
    if (removed)
        chain.link(converter, 1);
    Flow::runIn(converter.data(), [&] {
        // The status, the outlet and its layout are captured before removal, so the outlet can
        // still be inspected afterwards.
        const int status = converter->status;
        const Ptr<Valve> out = converter->outlet("out");
        const QVariantMap layout = out->properties;
        if (removed)
            converter->remove();
        // The slot is found through the meta-object and invoked synchronously in the converter's
        // context.
        const QMetaMethod method
                = converter->metaObject()->method(converter->metaObject()->indexOfSlot(slot));
        // invoke returns false if the slot or its argument does not match, so this also checks the
        // signature.
        QVERIFY(index < 0
                        ? method.invoke(converter.data(), Qt::DirectConnection)
                        : method.invoke(converter.data(), Qt::DirectConnection, Q_ARG(int, index)));
        QCOMPARE(converter->status, status);
        QCOMPARE(out->properties, layout);
    });
}

// Unlike tst_Frames, this test needs an application object, for the engines' event handling.
QTEST_MAIN(tst_ImageConverterEngine)
#include "tst_imageconverterengine.moc"
