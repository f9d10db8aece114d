/*
 * Tests the axis arithmetic of ObjectTrackingProtocol as plain functions: the signed number behind
 * each axis index, which pan and tilt indices may be paired, the third axis that completes a pair,
 * and the sign extension and length-exponent checks.
 */
#include "ObjectTrackingProtocol.h"

#include <QtTest>

using namespace ObjectTrackingProtocol;

class tst_ObjectTrackingProtocol : public QObject
{
    Q_OBJECT
private slots:
    void axisNumbers();
    void thirdAxisMakesAProperRotation();
    void thirdAxisExamples_data();
    void thirdAxisExamples();
    void sharedAxes();
    void widenKeepsTheSign();
};

void tst_ObjectTrackingProtocol::axisNumbers()
{
    // Indices 0 to 2 are x, y and z; indices 3 to 5 are the same axes negated.
    const int expected[axisCount] = { 1, 2, 3, -1, -2, -3 };
    for (int i = 0; i < axisCount; ++i)
        QCOMPARE(axisNumber(i), expected[i]);
    QCOMPARE(axisNumber(defaultPanIndex), 3);
    QCOMPARE(axisNumber(defaultTiltIndex), 1);
}

// x goes to the tilt slot, y to the third, z to the pan slot: for every pair
// of distinct axes that matrix must have determinant +1 and use all three
// slots.
void tst_ObjectTrackingProtocol::thirdAxisMakesAProperRotation()
{
    for (int pan = 0; pan < axisCount; ++pan) {
        for (int tilt = 0; tilt < axisCount; ++tilt) {
            if (!axesAreDistinct(pan, tilt))
                continue;
            const int p = axisNumber(pan);
            const int t = axisNumber(tilt);
            const int q = thirdAxisNumber(p, t);
            int m[3][3] = {};
            // The columns are tilt, third and pan, and each puts a single ±1 in its axis's row, so
            // two columns on one axis would leave a zero row and a determinant of 0.
            const int columns[3] = { t, q, p };
            for (int c = 0; c < 3; ++c)
                m[std::abs(columns[c]) - 1][c] = columns[c] < 0 ? -1 : 1;
            // Cofactor expansion along row 0. For pan z and tilt x the third axis is y, so the
            // columns are 1, 2, 3 and the matrix is the identity, with determinant 1.
            const int det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                            - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            QVERIFY2(
                    det == 1,
                    qPrintable(
                            QStringLiteral("pan %1 tilt %2").arg(axisTexts[pan], axisTexts[tilt])));
        }
    }
}

void tst_ObjectTrackingProtocol::thirdAxisExamples_data()
{
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("tilt");
    QTest::addColumn<int>("third");
    QTest::newRow("z x: identity") << 2 << 0 << 2;
    // Columns x, -z, y give 1 × (0 × 0 − 1 × −1) = 1; a third axis of +3 would give −1.
    QTest::newRow("y x") << 1 << 0 << -3;
    QTest::newRow("z y") << 2 << 1 << -1;
    QTest::newRow("-z x") << 5 << 0 << -2;
    QTest::newRow("x -y") << 0 << 4 << -3;
}

void tst_ObjectTrackingProtocol::thirdAxisExamples()
{
    QFETCH(int, pan);
    QFETCH(int, tilt);
    QFETCH(int, third);
    QCOMPARE(thirdAxisNumber(axisNumber(pan), axisNumber(tilt)), third);
}

void tst_ObjectTrackingProtocol::sharedAxes()
{
    for (int pan = 0; pan < axisCount; ++pan) {
        for (int tilt = 0; tilt < axisCount; ++tilt)
            QCOMPARE(axesAreDistinct(pan, tilt), pan % 3 != tilt % 3);
    }
}

void tst_ObjectTrackingProtocol::widenKeepsTheSign()
{
    // -1 must become all 64 bits set: the value is sign-extended, not zero-extended.
    QCOMPARE(widen(-1), std::numeric_limits<std::uint64_t>::max());
    QCOMPARE(widen(std::numeric_limits<std::int32_t>::min()), std::uint64_t(0xFFFFFFFF80000000ull));
    QCOMPARE(widen(7), std::uint64_t(7));
    QVERIFY(isLengthExpInRange(millimetres) && isLengthExpInRange(maxLengthExp));
    QVERIFY(!isLengthExpInRange(maxLengthExp + 1) && !isLengthExpInRange(-maxLengthExp - 1));
}

QTEST_APPLESS_MAIN(tst_ObjectTrackingProtocol)
#include "tst_objecttrackingprotocol.moc"
