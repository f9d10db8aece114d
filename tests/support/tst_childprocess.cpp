/*
 * Checks the child-process helper. Entries are registered by name at static initialization and run
 * in a child through runChild. The tests look at what comes back: whether the child finished or
 * crashed, its exit code and its standard error, with an environment handed over and with a name
 * nobody registered.
 */
#include "ChildProcess.h"

#include <QtTest>

#include <cstdio>
#include <cstdlib>

static TestSupport::ChildRegistration exitsWithVariable("exitsWithVariable", [] {
    std::fprintf(stderr, "defined=%d value=%s\n", qEnvironmentVariableIsSet("ORV_CHILD_PROBE"),
                 qgetenv("ORV_CHILD_PROBE").constData());
    return 7;
});

static TestSupport::ChildRegistration endsFatally("endsFatally", [] {
    qFatal("%s", "fatal from the child");
    return 0;
});

class TestChildProcess : public QObject
{
    Q_OBJECT
private slots:
    void passesEnvironmentAndExitCode_data()
    {
        QTest::addColumn<QString>("value");
        // An empty value must still reach the child as set, so the expected line reads defined=1
        // value= followed by a newline.
        QTest::newRow("empty value") << QString();
        QTest::newRow("text") << QStringLiteral("abc");
    }

    void passesEnvironmentAndExitCode()
    {
        QFETCH(QString, value);
        QProcessEnvironment env;
        env.insert(QStringLiteral("ORV_CHILD_PROBE"), value);
        const auto result = TestSupport::runChild(QStringLiteral("exitsWithVariable"), env);
        QVERIFY(result.finished);
        QVERIFY(!result.crashed());
        QCOMPARE(result.exitCode, 7);
        QCOMPARE(result.standardError, QByteArray("defined=1 value=") + value.toUtf8() + '\n');
    }

    void fatalMessageEndsTheChild()
    {
        const auto result = TestSupport::runChild(QStringLiteral("endsFatally"));
        // qFatal aborts the child, so it counts as crashed, and its message still reaches standard
        // error.
        QVERIFY(result.crashed());
        QVERIFY(result.standardError.contains("fatal from the child"));
    }

    void unknownEntryIsReported()
    {
        const auto result = TestSupport::runChild(QStringLiteral("noSuchEntry"));
        QVERIFY(result.finished);
        // 127 is the code the helper gives for a name with no registration, while the child still
        // ends normally.
        QCOMPARE(result.exitCode, 127);
    }
};

ORV_TEST_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
