#include "LogLimiter.h"

#include <QtTest>

class tst_LogLimiter : public QObject
{
    Q_OBJECT
private slots:
    void passes_data();
    void passes();
};

void tst_LogLimiter::passes_data()
{
    // Calls as "kind@ms", the expected pass (1) or hold (0) of each; interval
    // 1000 ms, at most 3 lines per interval.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("passed");
    QTest::newRow("first of a kind") << QStringList{ "a@0" } << "1";
    QTest::newRow("a repeat waits an interval")
            << QStringList{ "a@0", "a@1", "a@999", "a@1000", "a@1500", "a@2000" } << "100101";
    QTest::newRow("a change passes at once") << QStringList{ "a@0", "b@1", "a@2" } << "111";
    QTest::newRow("alternating kinds are capped per interval")
            << QStringList{ "a@0", "b@1", "a@2", "b@3", "a@4", "b@1000", "a@1001" } << "1110011";
}

void tst_LogLimiter::passes()
{
    QFETCH(QStringList, calls);
    QFETCH(QString, passed);
    LogLimiter limiter(1000, 3);
    QList<QByteArray> kinds; // the limiter keeps pointers to them
    QString actual;
    int held = 0;
    for (const QString &call : calls) {
        const QStringList parts = call.split('@');
        kinds.append(parts[0].toLatin1());
        const bool pass = limiter.allow(kinds.last().constData(), parts[1].toLongLong());
        actual += pass ? '1' : '0';
        held += pass ? 0 : 1;
    }
    QCOMPARE(actual, passed);
    QCOMPARE(limiter.suppressed(), held);
}

QTEST_APPLESS_MAIN(tst_LogLimiter)
#include "tst_loglimiter.moc"
