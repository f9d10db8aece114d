/*
 * Checks the pixel format name list, frame layout validation and the YUV conversion tables.
 * FrameLayout::fromProperties reads a property map, and its problem() text is empty only for a
 * sound layout. The tables are compared entry by entry with floating formulas scaled by 65536,
 * then with worked pixels and single entries, and then with a copy built at compile time.
 * initExplicit must refuse bad coefficients and leave the tables as they were.
 */
#include "FrameLayout.h"
#include "PixelFormat.h"
#include "YuvConversionTables.h"

#include <QtTest>

#include <climits>
#include <cmath>

class tst_Frames : public QObject
{
    Q_OBJECT
private slots:
    void formatNames();
    void layoutChecks_data();
    void layoutChecks();
    void standardTablesMatchTheFormulas_data();
    void standardTablesMatchTheFormulas();
    void workedPixels_data();
    void workedPixels();
    void workedEntries();
    void defaultTablesAreFilledBeforeMain();
    void explicitCoefficientsAreChecked_data();
    void explicitCoefficientsAreChecked();
};

void tst_Frames::formatNames()
{
    // The list order is the enum order, so each name's position is its PixelFormat value; Copy is
    // 0 and Y is 9.
    QCOMPARE(PixelFormat::names(), QStringList({ "Copy", "RGB", "BGR", "RGBX", "BGRX", "XRGB",
                                                 "XBGR", "YUYV", "UYVY", "Y" }));
    QCOMPARE(PixelFormat::indexOf("YUYV"), int(PixelFormat::YUYV));
    // The lookup is case-sensitive: the lower-case spelling is not found and gives -1.
    QCOMPARE(PixelFormat::indexOf("yuyv"), -1);
    QCOMPARE(PixelFormat::bytesPerPixel(PixelFormat::BGRX), 4);
    QCOMPARE(PixelFormat::bytesPerPixel(PixelFormat::Y), 1);
    // Copy, a negative index and 10 (one past Y) all report 0 bytes per pixel.
    QCOMPARE(PixelFormat::bytesPerPixel(PixelFormat::Copy), 0);
    QCOMPARE(PixelFormat::bytesPerPixel(-1), 0);
    QCOMPARE(PixelFormat::bytesPerPixel(10), 0);
}

void tst_Frames::layoutChecks_data()
{
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<bool>("sound");
    auto layout = [](int w, int h, int size, const QString &format, int bpp, int bpl) {
        QVariantMap m;
        m["width"] = w;
        m["height"] = h;
        m["size"] = size;
        m["format"] = format;
        m["bytesPerPixel"] = bpp;
        m["bytesPerLine"] = bpl;
        return m;
    };
    // A tight layout: 4 pixels × 3 bytes = 12 bytes per line, and 2 lines × 12 = 24.
    QTest::newRow("tight RGB") << layout(4, 2, 24, "RGB", 3, 12) << true;
    // The last line needs only its pixels and not the padding: 20 (first line with padding) + 4 ×
    // 2 = 28.
    QTest::newRow("padded lines, last line short") << layout(4, 2, 28, "YUYV", 2, 20) << true;
    // A name outside the list is accepted if its bytes per pixel is 1 to 4: 2 × 2 = 4 per line, 8
    // in all.
    QTest::newRow("unknown format, 1 to 4 bytes") << layout(2, 2, 8, "ABGR", 2, 4) << true;
    QTest::newRow("stride 0") << layout(4, 2, 24, "RGB", 3, 0) << false;
    // 11 is one byte less than 4 × 3 pixels need.
    QTest::newRow("stride short") << layout(4, 2, 24, "RGB", 3, 11) << false;
    QTest::newRow("height 0") << layout(4, 0, 24, "RGB", 3, 12) << false;
    QTest::newRow("negative width") << layout(-4, 2, 24, "RGB", 3, 12) << false;
    QTest::newRow("size short by one") << layout(4, 2, 23, "RGB", 3, 12) << false;
    // RGB requires 3 bytes per pixel, so 4 is refused even though stride and size agree with it.
    QTest::newRow("bytes per pixel not the format's") << layout(4, 2, 32, "RGB", 4, 16) << false;
    QTest::newRow("unknown format, 5 bytes") << layout(2, 2, 20, "ABGR", 5, 10) << false;
    // 70000 × 70000 and 280000 × 70000 both exceed INT_MAX, so the check must not compute these
    // products in 32 bits.
    QTest::newRow("products past 32 bits")
            << layout(70000, 70000, INT_MAX, "BGRX", 4, 280000) << false;
    // With every key absent the layout is refused.
    QTest::newRow("missing keys") << QVariantMap() << false;
}

void tst_Frames::layoutChecks()
{
    QFETCH(QVariantMap, properties);
    QFETCH(bool, sound);
    const FrameLayout layout = FrameLayout::fromProperties(properties);
    QCOMPARE(layout.problem().isEmpty(), sound);
}

namespace {

// Gives the expected table entry for a value that is computed in double precision.
std::int32_t nearest(double x)
{
    return std::int32_t(std::round(x)); // halves away from zero
}

} // namespace

void tst_Frames::standardTablesMatchTheFormulas_data()
{
    QTest::addColumn<bool>("bt709");
    QTest::newRow("BT.601") << false;
    QTest::newRow("BT.709") << true;
}

void tst_Frames::standardTablesMatchTheFormulas()
{
    QFETCH(bool, bt709);
    // kg is derived so that the three luma weights sum to 1.
    const double kb = bt709 ? 0.0722 : 0.114, kr = bt709 ? 0.2126 : 0.299, kg = 1 - kb - kr;
    // sY maps 0..255 onto the 219 studio luma steps and sC maps it onto the 224 chroma steps.
    const double sY = 219.0 / 255, sC = 224.0 / 255;
    YuvConversionTables t;
    t.initStandard(bt709);
    QCOMPARE(t.lumaOffset, 16);
    QCOMPARE(t.chromaOffset, 128);
    for (int v = 0; v < 256; ++v) {
        // f is the input level in 16.16 fixed point; l and c take the luma offset 16 and the
        // chroma offset 128 away first, for the inverse tables.
        const double f = v * 65536.0, l = (v - 16) * 65536.0, c = (v - 128) * 65536.0;
        // The forward tables come first (luma, then Cb, then Cr) and the inverse tables follow, in
        // the same order as actual below.
        const std::int32_t expected[] = {
            nearest(kr * f * sY),
            nearest(kg * f * sY),
            nearest(kb * f * sY),
            nearest(-kr / (2 * (1 - kb)) * f * sC),
            nearest(-kg / (2 * (1 - kb)) * f * sC),
            nearest(0.5 * f * sC),
            nearest(-kg / (2 * (1 - kr)) * f * sC),
            nearest(-kb / (2 * (1 - kr)) * f * sC),
            nearest(l * 255 / 219),
            nearest(2 * (1 - kr) * c * 255 / 224),
            nearest(-kb / kg * 2 * (1 - kb) * c * 255 / 224),
            nearest(-kr / kg * 2 * (1 - kr) * c * 255 / 224),
            nearest(2 * (1 - kb) * c * 255 / 224),
        };
        const std::int32_t actual[]
                = { t.yFromR[v],  t.yFromG[v],  t.yFromB[v],  t.cbFromR[v],  t.cbFromG[v],
                    t.cbFromB[v], t.crFromG[v], t.crFromB[v], t.rgbFromY[v], t.rFromCr[v],
                    t.gFromCb[v], t.gFromCr[v], t.bFromCb[v] };
        // All 13 tables are checked at all 256 entries; the message names the table index and the
        // entry that differ.
        for (int i = 0; i < 13; ++i)
            QVERIFY2(actual[i] == expected[i],
                     qPrintable(QStringLiteral("table %1 entry %2: %3 instead of %4")
                                        .arg(i)
                                        .arg(v)
                                        .arg(actual[i])
                                        .arg(expected[i])));
    }
}

void tst_Frames::workedPixels_data()
{
    QTest::addColumn<QVector<int>>("rgb");
    QTest::addColumn<QVector<int>>("ycbcr");
    QTest::newRow("white") << QVector<int>{ 255, 255, 255 } << QVector<int>{ 235, 128, 128 };
    QTest::newRow("black") << QVector<int>{ 0, 0, 0 } << QVector<int>{ 16, 128, 128 };
    // Grey: 16 + 127 × 219 / 255 = 16 + 109.07, which rounds to 125; chroma stays neutral at 128.
    QTest::newRow("grey") << QVector<int>{ 127, 127, 127 } << QVector<int>{ 125, 128, 128 };
    QTest::newRow("red") << QVector<int>{ 255, 0, 0 } << QVector<int>{ 81, 90, 240 };
    QTest::newRow("green") << QVector<int>{ 0, 255, 0 } << QVector<int>{ 144, 53, 34 };
    QTest::newRow("blue") << QVector<int>{ 0, 0, 255 } << QVector<int>{ 40, 240, 109 };
}

void tst_Frames::workedPixels()
{
    QFETCH(QVector<int>, rgb);
    QFETCH(QVector<int>, ycbcr);
    const YuvConversionTables &t = converterYuvTables;
    QCOMPARE(t.luma(rgb[0], rgb[1], rgb[2]), ycbcr[0]);
    QCOMPARE(t.cb(rgb[0], rgb[1], rgb[2]), ycbcr[1]);
    QCOMPARE(t.cr(rgb[0], rgb[1], rgb[2]), ycbcr[2]);
}

void tst_Frames::workedEntries()
{
    const YuvConversionTables &t = painterYuvTables;
    QCOMPARE(t.yFromR[255], 4291363);
    QCOMPARE(t.yFromG[255], 8424849);
    QCOMPARE(t.yFromB[255], 1636172);
    // For BT.601 the three weights of 255 sum to exactly 219 × 65536, so white lands on 16 + 219 =
    // 235 with no rounding drift.
    QCOMPARE(t.yFromR[255] + t.yFromG[255] + t.yFromB[255], 219 * 65536);
    // 0.5 × 255 × 65536 × 224 / 255 = 112 × 65536 exactly.
    QCOMPARE(t.cbFromB[255], 112 * 65536);
    // Only cbFromR[255] is nonzero in this sum, because the entries for level 0 are 0.
    QCOMPARE(t.cbFromR[255] + t.cbFromG[0] + t.cbFromB[0], -2477054);
    // -2477054 / 65536 is about -37.8, and the shift must floor it to -38, not truncate it to -37.
    QCOMPARE(-2477054 >> 16, -38);
    // (0 − 16) × 65536 × 255 / 219 = -1220944.9, which rounds to -1220945.
    QCOMPARE(t.rgbFromY[0], -1220945);
    // Cr 128 is neutral: c is 0, so red gets no correction.
    QCOMPARE(t.rFromCr[128], 0);
}

// Constant-initialised: a copy made at compile time is already the full table.
static constexpr YuvConversionTables compileTime = standardYuvTables(false);
// The build fails if standardYuvTables cannot be evaluated as a constant or if it gives another
// first-red entry.
static_assert(compileTime.yFromR[255] == 4291363, "BT.601 tables are built at compile time");

void tst_Frames::defaultTablesAreFilledBeforeMain()
{
    // std::equal walks the whole of each array, so every entry of the global tables must equal the
    // compile-time copy.
    QVERIFY(std::equal(std::begin(compileTime.yFromG), std::end(compileTime.yFromG),
                       std::begin(converterYuvTables.yFromG)));
    QVERIFY(std::equal(std::begin(compileTime.bFromCb), std::end(compileTime.bFromCb),
                       std::begin(painterYuvTables.bFromCb)));
}

void tst_Frames::explicitCoefficientsAreChecked_data()
{
    QTest::addColumn<QVector<double>>("args"); // kb, kr, lumaRange, lumaOffset, chromaRange,
                                               // chromaOffset, fullScale
    QTest::addColumn<bool>("accepted");
    QTest::newRow("BT.709") << QVector<double>{ 0.0722, 0.2126, 219, 16, 224, 128, 255 } << true;
    QTest::newRow("full range") << QVector<double>{ 0.114, 0.299, 255, 0, 255, 128, 255 } << true;
    // kb + kr = 1 makes kg 0, and the inverse green tables divide by kg.
    QTest::newRow("kg 0") << QVector<double>{ 0.5, 0.5, 219, 16, 224, 128, 255 } << false;
    // kb = 1 makes the 1 − kb denominators of the Cb tables zero.
    QTest::newRow("kb 1") << QVector<double>{ 1, 0.2, 219, 16, 224, 128, 255 } << false;
    QTest::newRow("kr 1") << QVector<double>{ 0.1, 1, 219, 16, 224, 128, 255 } << false;
    QTest::newRow("nan") << QVector<double>{ qQNaN(), 0.2, 219, 16, 224, 128, 255 } << false;
    QTest::newRow("infinite") << QVector<double>{ qInf(), 0.2, 219, 16, 224, 128, 255 } << false;
    QTest::newRow("luma range 0") << QVector<double>{ 0.114, 0.299, 0, 16, 224, 128, 255 } << false;
    QTest::newRow("chroma range 0")
            << QVector<double>{ 0.114, 0.299, 219, 16, 0, 128, 255 } << false;
    QTest::newRow("full scale 0") << QVector<double>{ 0.114, 0.299, 219, 16, 224, 128, 0 } << false;
    // With full scale 1 the entries exceed 32 bits.
    QTest::newRow("entries past 32 bits")
            << QVector<double>{ 0.114, 0.299, 219, 16, 224, 128, 1 } << false;
    // kg is 1e-12 here, and dividing by it sends the inverse green entries far out of range.
    QTest::newRow("tiny kg") << QVector<double>{ 0.5, 0.5 - 1e-12, 219, 16, 224, 128, 255 }
                             << false;
    // INT_MIN converts exactly through double and is no 8-bit level.
    QTest::newRow("offset outside a level")
            << QVector<double>{ 0.114, 0.299, 219, INT_MIN, 224, 128, 255 } << false;
}

void tst_Frames::explicitCoefficientsAreChecked()
{
    QFETCH(QVector<double>, args);
    QFETCH(bool, accepted);
    // The tables start as BT.601, so a refused call can be seen because the entries are unchanged.
    YuvConversionTables t = standardYuvTables(false);
    // kb and kr are passed as doubles, so NaN and infinity reach initExplicit unchanged; the other
    // arguments are truncated to int.
    const bool ok = t.initExplicit(args[0], args[1], int(args[2]), int(args[3]), int(args[4]),
                                   int(args[5]), int(args[6]));
    QCOMPARE(ok, accepted);
    if (!accepted) {
        QCOMPARE(t.yFromR[255], 4291363); // left as it was
        QCOMPARE(t.gFromCr[0], standardYuvTables(false).gFromCr[0]);
    } else {
        QCOMPARE(t.lumaOffset, int(args[3]));
    }
}

// No QApplication is created: these checks need no event loop.
QTEST_APPLESS_MAIN(tst_Frames)
#include "tst_frames.moc"
