/*
 * Checks a rate limiter for log lines: a line whose kind differs from the last one passes at once,
 * a repeat of the last kind waits until an interval has passed, no more than a set number of lines
 * pass per interval, and every held line is counted. The data-driven test replays calls written as
 * text and compares the resulting pass pattern and the held count. A second test checks how much
 * of the current interval is left.
 */
#include "LogLimiter.h"

#include <QtTest>

class tst_LogLimiter : public QObject
{
    Q_OBJECT
private slots:
    void passes_data();
    void passes();
    void remainingOfTheInterval();
};

void tst_LogLimiter::passes_data()
{
    // Calls as "kind@ms", the expected pass (1) or hold (0) of each, or as
    // "!kind@ms", a line counted by pass() (+); interval 1000 ms, at most 3
    // lines per interval.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("passed");
    QTest::newRow("first of a kind") << QStringList{ "a@0" } << "1";
    QTest::newRow("a repeat waits an interval")
            << QStringList{ "a@0", "a@1", "a@999", "a@1000", "a@1500", "a@2000" } << "100101";
    QTest::newRow("a change passes at once") << QStringList{ "a@0", "b@1", "a@2" } << "111";
    // Worked: a@0, b@1 and a@2 use up the cap of 3, so b@3 and a@4 are held even though each
    // differs from the last kind; b@1000 opens the next interval and a@1001 is again a change.
    QTest::newRow("alternating kinds are capped per interval")
            << QStringList{ "a@0", "b@1", "a@2", "b@3", "a@4", "b@1000", "a@1001" } << "1110011";
    QTest::newRow("a clock stepping back starts an interval")
            << QStringList{ "a@5000", "b@5001", "a@5002", "b@5003", "b@100", "a@101", "a@102" }
            << "1110110";
    // Traced: !b@1 takes the second slot and makes b the last kind, so b@2 is a repeat and held;
    // a@3 is the third line and b@4 meets the cap; !a@1000 opens the next interval, so a@1001 is a
    // repeat and b@1002 passes.
    QTest::newRow("a passed line counts in its interval and as the last kind")
            << QStringList{ "a@0", "!b@1", "b@2", "a@3", "b@4", "!a@1000", "a@1001", "b@1002" }
            << "1+01"
               "0+01";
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
        const bool forced = parts[0].startsWith('!');
        kinds.append(parts[0].mid(forced ? 1 : 0).toLatin1());
        const qint64 at = parts[1].toLongLong();
        if (forced) {
            limiter.pass(kinds.last().constData(), at);
            actual += '+';
            continue;
        }
        const bool pass = limiter.allow(kinds.last().constData(), at);
        actual += pass ? '1' : '0';
        held += pass ? 0 : 1;
    }
    QCOMPARE(actual, passed);
    // Only held allow() calls are compared against suppressed(); the forced pass() lines never add
    // to held.
    QCOMPARE(limiter.suppressed(), held);
}

// The interval started by the first line runs on whatever passes or is held.
void tst_LogLimiter::remainingOfTheInterval()
{
    LogLimiter limiter(1000, 1);
    QVERIFY(limiter.allow("a", 100));
    // Right at the first line the whole interval of 1000 ms is left.
    QCOMPARE(limiter.remaining(100), qint64(1000));
    QVERIFY(!limiter.allow("b", 400));
    QCOMPARE(limiter.remaining(600), qint64(500));
    QCOMPARE(limiter.remaining(1099), qint64(1));
    QCOMPARE(limiter.remaining(1100), qint64(0));
    QCOMPARE(limiter.remaining(99), qint64(0)); // the clock stepped back
}

QTEST_APPLESS_MAIN(tst_LogLimiter)
#include "tst_loglimiter.moc"
