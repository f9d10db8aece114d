/*
 * Runs the built program end to end as a child process. A Python peer first prints one JSON line
 * with the loopback ports it listens on. A config is then written that points the program's
 * receiver at a free port, its three senders at the peer's ports and its file writer into a
 * temporary directory. With the program started offscreen, the peer is told the receiver port, and
 * its next JSON line reports what it decoded. Finally the program gets SIGTERM and must exit
 * cleanly, and each decoded output must carry the same position.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

namespace {

// A port that was free a moment ago, for the program's receiver.
int freePort()
{
    QUdpSocket socket;
    // Port 0 lets the system pick an unused port. The socket closes when the function returns,
    // which frees the port for the program to bind.
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Waits in 100 ms slices until a whole line is ready, the deadline passes or the process stops,
// then parses whatever line is there. A timeout, an exit or a line that is not a JSON object all
// give an empty object, which callers check.
QJsonObject readJsonLine(QProcess &process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    return QJsonDocument::fromJson(process.readLine()).object();
}

} // namespace

// The program as its users run it: a child process, offscreen, receiving
// object-tracking datagrams on loopback from a Python peer that decodes what
// comes out (object tracking, KPZ01, FreeD) on its own; then closed in order.
class tst_WholeProgram : public QObject
{
    Q_OBJECT
private slots:
    void datagramsInDecodedOutputsOut();
};

void tst_WholeProgram::datagramsInDecodedOutputsOut()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess peer;
    peer.start("/usr/bin/python3", { ORV_PEER_SCRIPT, ORV_FREED_LISTENER });
    QVERIFY(peer.waitForStarted());
    // The peer's first line names its ports under "tracking", "kpz" and "freed"; if it never
    // comes, the peer's stderr becomes the failure text.
    const QJsonObject ports = readJsonLine(peer, 30000);
    QVERIFY2(!ports.isEmpty(), peer.readAllStandardError().constData());
    const int receiver = freePort();
    const QByteArray config
            = QStringLiteral("{ \"OrvantoReceiver\": { \"port\": %1 },\n"
                             "  \"relocator\": {},\n"
                             "  \"OrvantoSender\": {}, \"UDP_Sender\": { \"host\": \"127.0.0.1\", "
                             "\"port\": %2 },\n"
                             "  \"publicSender\": { \"host\": \"127.0.0.1\", \"port\": %3 },\n"
                             "  \"jointSelector\": { \"joint1\": \"head\" },\n"
                             "  \"FreeD_Sender\": { \"host\": \"127.0.0.1\", \"port\": %4 },\n"
                             "  \"jointSelectorFreeD\": { \"joint1\": \"head\" },\n"
                             "  \"fileWriter\": { \"fileBase\": \"%5/take-\" } }\n")
                      .arg(receiver)
                      .arg(ports["tracking"].toInt())
                      .arg(ports["kpz"].toInt())
                      .arg(ports["freed"].toInt())
                      .arg(dir.path())
                      .toUtf8();
    QFile file(dir.filePath("whole.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(ORV_PROGRAM, { "--config", file.fileName() });
    QVERIFY(program.waitForStarted());
    // The peer learns the receiver port only once the program is running; its next line, awaited
    // up to 60 s, is the decoded result.
    peer.write(QByteArray::number(receiver) + "\n");
    const QJsonObject found = readJsonLine(peer, 60000);
    // After the peer ends, SIGTERM must lead to a normal exit with code 0 within 60 s and to the
    // event-loop message on stderr.
    peer.waitForFinished();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(60000));
    const QByteArray log = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             log.constData());
    QVERIFY2(log.contains("Event loop terminated."), log.constData());

    QVERIFY2(found.contains("freed") && found.contains("kpz") && found.contains("tracking"),
             QJsonDocument(found).toJson().constData());
    // The head at (1, 2, 1.5) m, through a relocator at its defaults.
    const QJsonObject freed = found["freed"].toObject();
    QCOMPARE(freed["x"].toDouble(), 1.0);
    QCOMPARE(freed["y"].toDouble(), 2.0);
    QCOMPARE(freed["z"].toDouble(), 1.5);
    const QJsonArray kpz = found["kpz"].toArray();
    QCOMPARE(kpz.size(), 3);
    QCOMPARE(kpz[0].toDouble(), 1.0);
    QCOMPARE(kpz[1].toDouble(), 2.0);
    QCOMPARE(kpz[2].toDouble(), 1.5);
    // Tracking output must come back as cluster 1, with three coordinates under key "2", the last
    // 1.5.
    const QJsonObject tracking = found["tracking"].toObject();
    QCOMPARE(tracking["cluster"].toInt(), 1);
    const QJsonArray head = tracking["pos"].toObject()["2"].toArray();
    QCOMPARE(head.size(), 3);
    QCOMPARE(head[2].toDouble(), 1.5);
}

QTEST_GUILESS_MAIN(tst_WholeProgram)
#include "tst_wholeprogram.moc"
