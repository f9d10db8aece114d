#include "Kpz01Protocol.h"
#include "Kpz01Writer.h"
#include "RecordBuilders.h"

#include <QtTest>

#include <cstring>
#include <memory>

namespace {

enum class Kind { AngleForm, MatrixForm, Constants };

// One datagram of the kind into a buffer of `size` bytes on the heap, so
// that a write past its end is caught; its length, 0 when refused.
int write(Kind kind, int size, QByteArray *bytes)
{
    CameraParameters record = cameraAt(1.5, -2.25, 3.125, 30, -20, 5);
    setSensor(record, 6.4, 3.6, 1280, 720);
    setLens(record, 12.5, 0.1, -0.05, 0.01, -0.002, 0.5);
    Kpz01Writer::WriteOptions options;
    options.flags = kind == Kind::AngleForm ? Kpz01::EulerFlag : Kpz01::StudioToCameraFlag;
    const std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    const int length
            = kind == Kind::Constants
                      ? Kpz01Writer::writeConstants(record, buffer.get(), size)
                      : Kpz01Writer::writeParameters(record, options, buffer.get(), size, 7);
    *bytes = QByteArray(buffer.get(), length);
    return length;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class tst_Kpz01Text : public QObject
{
    Q_OBJECT
private slots:
    void bufferOfTheDatagramsLength_data();
    void bufferOfTheDatagramsLength();
};

void tst_Kpz01Text::bufferOfTheDatagramsLength_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("start");
    const QByteArray tag("KPZ01\0", 6);
    QTest::newRow("PA, angle form") << Kind::AngleForm << tag + "PA1 1.5 -2.25 3.125 30 -20 5 ";
    QTest::newRow("PA, matrix form") << Kind::MatrixForm << tag + "PA2 ";
    QTest::newRow("CA") << Kind::Constants << tag + "CA1280 720 0 0 0 0 6.4 3.6 6.4 3.6";
}

// A datagram fits a buffer of exactly its length, its zero byte the last;
// one byte less refuses it rather than cutting it.
void tst_Kpz01Text::bufferOfTheDatagramsLength()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, start);
    QByteArray roomy;
    const int length = write(kind, 1000, &roomy);
    QVERIFY2(roomy.startsWith(start), roomy.constData() + 6);
    QCOMPARE(roomy.at(length - 1), '\0');
    QCOMPARE(int(std::strlen(roomy.constData() + 8)), length - 9);

    QByteArray exact;
    QCOMPARE(write(kind, length, &exact), length);
    QCOMPARE(exact, roomy);
    QByteArray tight;
    QCOMPARE(write(kind, length - 1, &tight), 0);
}

QTEST_APPLESS_MAIN(tst_Kpz01Text)
#include "tst_kpz01text.moc"
