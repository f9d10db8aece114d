#include "MoCapFixture.h"
#include "RecordBuilders.h"

#include "Factory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Media;

namespace {

// Seven values of assorted sizes and signs, different for every `seed`.
JointPose varied(int cluster, int id, int seed)
{
    std::array<double, 7> values;
    for (int i = 0; i < 7; ++i)
        values[i] = std::sin(seed * 1.7 + i) * std::pow(10.0, (seed + i) % 13 - 6);
    return poseJoint(cluster, id, values[0], values[1], values[2], values[3], values[4], values[5],
                     values[6]);
}

// What the file keeps of a value: six significant digits.
double sixDigits(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::strtod(text, nullptr);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString linkTarget(const QString &folder, const QString &name)
{
    return folder + "/target-of-" + name;
}

bool makeEntry(const QString &folder, const QString &entry)
{
    const QString name = entry.left(entry.size() - 1);
    const QString path = folder + '/' + name;
    if (entry.endsWith('/'))
        return QDir(folder).mkdir(name);
    if (entry.endsWith('@'))
        return QFile::link(linkTarget(folder, name), path);
    if (entry.endsWith('|'))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return writeFile(folder + '/' + entry, "earlier\n");
}

// Left as it was made: nothing written into it or through it.
bool entryIsIntact(const QString &folder, const QString &entry)
{
    const QString name = entry.left(entry.size() - 1);
    const QFileInfo info(folder + '/' + name);
    if (entry.endsWith('/'))
        return info.isDir() && QDir(info.filePath()).isEmpty();
    if (entry.endsWith('@'))
        return info.isSymLink() && !QFileInfo::exists(linkTarget(folder, name));
    if (entry.endsWith('|'))
        return !info.isFile() && !info.isDir() && info.exists();
    return readAll(folder + '/' + entry) == "earlier\n";
}

} // namespace

// Recording the skeleton stream to numbered files, and reading it back.
class tst_MoCapFileWriterEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void numberedFiles_data();
    void numberedFiles();
    void writesOnlyWhatTheReaderTakes();
    void laterFilesGetTheLatestModel();
    void longSkeletonsAreSplitIntoBlocks();
    void writeFailureStopsTheRecording();
    void openFailure();
    void switchingOffEndsTheRecording();
    void switchingOffAfterRemovalKeepsTheFile();
    void recordingReadsBackAsItWasSent();

private:
    QTemporaryDir &folder() { return folders.current(); }
    QString path(const QString &name) { return folders.current().filePath(name); }
    TestFolders folders;
};

// Files are UTF-8 whatever the locale: every test runs with a Latin-1 one,
// set before any factory thread starts.
void tst_MoCapFileWriterEngine::initTestCase()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
}

void tst_MoCapFileWriterEngine::numberedFiles_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("next");
    const int last = std::numeric_limits<int>::max();
    QTest::newRow("three digits") << 7 << QStringList() << "rec-007.mc" << 8;
    QTest::newRow("four digits") << 1234 << QStringList() << "rec-1234.mc" << 1235;
    QTest::newRow("earlier recordings kept")
            << 7 << QStringList({ "rec-007.mc", "rec-008.mc" }) << "rec-009.mc" << 10;
    QTest::newRow("a folder in the way")
            << 1 << QStringList({ "rec-001.mc/" }) << "rec-002.mc" << 3;
    // Names a look at the folder takes for free, as one made between the look
    // and the open would be: the open itself must refuse them.
    QTest::newRow("links to nowhere")
            << 4 << QStringList({ "rec-004.mc@", "rec-005.mc@" }) << "rec-006.mc" << 7;
    QTest::newRow("a pipe in the way") << 1 << QStringList({ "rec-001.mc|" }) << "rec-002.mc" << 3;
    QTest::newRow("largest number") << last << QStringList() << "rec-2147483647.mc" << last;
}

void tst_MoCapFileWriterEngine::numberedFiles()
{
    QFETCH(int, number);
    QFETCH(QStringList, existing);
    QFETCH(QString, written);
    QFETCH(int, next);
    // "name/" a folder, "name@" a link to a missing file, "name|" a pipe,
    // else an earlier recording.
    for (const QString &entry : existing)
        QVERIFY(makeEntry(folder().path(), entry));
    MoCapWriterFixture rig(graph);
    QCOMPARE(rig.knob("fileBase").toString(), QString("record-"));
    rig.request("fileBase", path("rec-"));
    rig.request("fileNumber", number);
    rig.request("record", true);
    QVERIFY(QFile::exists(path(written)));
    QCOMPARE(rig.writer->status, int(EngineOn));
    rig.request("record", false);
    QCOMPARE(rig.knob("fileNumber").toInt(), next);
    for (const QString &entry : existing)
        QVERIFY2(entryIsIntact(folder().path(), entry), qPrintable(entry));
}

// Poses before any model are dropped, names become one token, joints and
// poses the reader would refuse are left out, a header opens every cell and
// each change of skeleton, and a new model goes in before its first frame.
void tst_MoCapFileWriterEngine::writesOnlyWhatTheReaderTakes()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MoCapWriterFixture rig(graph);
    rig.request("fileBase", path("take-"));
    rig.request("record", true);
    rig.sendPoses(1, { poseJoint(0, 0, 1, 2, 3, 0, 0, 0, 0) });
    rig.sendModel({ modelJoint(0, -1, "hips"), modelJoint(1, 0, "left hand"),
                    modelJoint(2, 0, QByteArray("Schulter_") + "\xc3\xbc"), modelJoint(3, 1, ""),
                    modelJoint(4, 0, ":colon"), modelJoint(5, 0, "tab\tand\nline"),
                    modelJoint(70, 0, "beyond"), modelJoint(6, -2, "unset") });
    rig.sendPoses(2, { poseJoint(-1, 0, 0.5, 1e-05, -2, 0, 0, 0, 0),
                       poseJoint(0, 0, 1.5, 2.25, 123456789, 90, -45, 0.1, 0.333333333),
                       poseJoint(0, 1, -0.000123456789, 1e6, 0, 0, 0, 0, 0),
                       poseJoint(0, 9, 1, 1, 1, 1, 1, 1, 1), poseJoint(1, 2, nan, 0, 0, 0, 0, 0, 0),
                       poseJoint(1, 5, 1, 2, 3, 4, 5, 6, 7) });
    rig.sendPoses(12, {});
    rig.sendModel({ modelJoint(0, -1, "root"), modelJoint(1, 0, "tip") });
    rig.sendPoses(13, { poseJoint(3, 1, 0.1, 0.2, 0.3, 0, 0, 0, 0.05),
                        poseJoint(3, 4, 1, 1, 1, 1, 1, 1, 1) });
    rig.request("record", false);
    QCOMPARE(readAll(path("take-001.mc")), readAll(QStringLiteral(FIXTURES "/written.mc")));
    QCOMPARE(rig.writer->status, int(EngineOn));
}

// The model kept from one recording is not the one the next file gets when
// another arrived in between.
void tst_MoCapFileWriterEngine::laterFilesGetTheLatestModel()
{
    MoCapWriterFixture rig(graph);
    rig.request("fileBase", path("take-"));
    rig.sendModel({ modelJoint(0, -1, "a"), modelJoint(1, 0, "b") });
    rig.request("record", true);
    rig.sendPoses(1, { poseJoint(0, 1, 1, 2, 3, 4, 5, 6, 7) });
    rig.request("record", false);
    rig.sendModel({ modelJoint(0, -1, "x") });
    rig.request("record", true);
    rig.sendPoses(2,
                  { poseJoint(0, 0, 1, 2, 3, 4, 5, 6, 7), poseJoint(0, 1, 1, 1, 1, 1, 1, 1, 1) });
    rig.request("record", false);
    QCOMPARE(readAll(path("take-001.mc")),
             QByteArray("= 0 -1 a\n= 1 0 b\n@ 1 0\n: 1 1 2 3 4 5 6 7\n"));
    QCOMPARE(readAll(path("take-002.mc")), QByteArray("= 0 -1 x\n@ 2 0\n: 0 1 2 3 4 5 6 7\n"));
}

// The reader takes at most 64 poses after a header; a larger cell of one
// skeleton gets more headers of the same frame.
void tst_MoCapFileWriterEngine::longSkeletonsAreSplitIntoBlocks()
{
    MoCapWriterFixture rig(graph, 240);
    rig.request("fileBase", path("take-"));
    rig.request("record", true);
    QVector<JointModel> model;
    for (int i = 0; i < 64; ++i)
        model.append(modelJoint(i, i - 1, "j" + QByteArray::number(i)));
    rig.sendModel(model);
    QVector<JointPose> poses;
    for (int i = 0; i < 150; ++i)
        poses.append(poseJoint(4, i % 64, 0, 0, 0, 0, 0, 0, 0));
    rig.sendPoses(9, poses);
    rig.request("record", false);
    const QList<QByteArray> lines = readAll(path("take-001.mc")).split('\n');
    QList<int> blocks;
    for (const QByteArray &line : lines) {
        if (line == "@ 9 4")
            blocks.append(0);
        else if (line.startsWith(':'))
            ++blocks.last();
    }
    QCOMPARE(blocks, QList<int>({ 64, 64, 22 }));
}

// Files of this process may not grow past `bytes` while it lives: writes
// beyond fail as on a full disk (with "File too large"), and the signal that
// would end the process is ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    bool isSet() const { return set; }

private:
    rlimit old{};
    void (*oldHandler)(int);
    bool set = false;
};

// A write that fails half-way stops the recording with the system's error
// text; the file keeps its whole lines only, and the next file that opens
// clears the error.
void tst_MoCapFileWriterEngine::writeFailureStopsTheRecording()
{
    MoCapWriterFixture rig(graph);
    rig.request("fileBase", path("take-"));
    rig.request("record", true);
    QCOMPARE(rig.writer->status, int(EngineOn));
    rig.sendModel({ modelJoint(0, -1, "a") });
    rig.sendPoses(1, { poseJoint(0, 0, 1, 2, 3, 4, 5, 6, 7) });
    const QByteArray first = "= 0 -1 a\n@ 1 0\n: 0 1 2 3 4 5 6 7\n";
    QCOMPARE(readAll(path("take-001.mc")), first);
    {
        // Room for the next frame's header and a part of its pose line.
        FileSizeLimit limit(first.size() + 10);
        QVERIFY(limit.isSet());
        rig.sendPoses(2, { poseJoint(0, 0, 1, 2, 3, 4, 5, 6, 7) });
    }
    QCOMPARE(rig.writer->status, int(EngineError));
    QCOMPARE(rig.writer->statusText, "Failed to write to file " + path("take-001.mc") + ": "
                                             + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readAll(path("take-001.mc")), first + "@ 2 0\n");
    QCOMPARE(rig.knob("record").toBool(), false);
    QCOMPARE(rig.knob("fileNumber").toInt(), 2);
    rig.sendPoses(3, { poseJoint(0, 0, 1, 2, 3, 4, 5, 6, 7) }); // consumed, not written

    rig.request("record", true);
    QCOMPARE(rig.writer->status, int(EngineOn));
    rig.sendPoses(4, { poseJoint(0, 0, 1, 2, 3, 4, 5, 6, 7) });
    rig.request("record", false);
    QCOMPARE(readAll(path("take-002.mc")), QByteArray("= 0 -1 a\n@ 4 0\n: 0 1 2 3 4 5 6 7\n"));
    QCOMPARE(readAll(path("take-001.mc")), first + "@ 2 0\n");
}

void tst_MoCapFileWriterEngine::openFailure()
{
    MoCapWriterFixture rig(graph);
    const QString base = path("missing/take-");
    rig.request("fileBase", base);
    rig.request("record", true);
    QCOMPARE(rig.writer->status, int(EngineError));
    QCOMPARE(rig.writer->statusText, "Failed to write to file " + base + "001.mc");
    rig.sendPoses(1, {}); // consumed
    rig.request("record", false);
    QCOMPARE(rig.knob("fileNumber").toInt(), 2);
    QCOMPARE(rig.writer->status, int(EngineError));
}

void tst_MoCapFileWriterEngine::switchingOffEndsTheRecording()
{
    MoCapWriterFixture rig(graph);
    rig.request("fileBase", path("take-"));
    rig.sendModel({ modelJoint(0, -1, "a") });
    rig.request("record", true);
    rig.sendPoses(5, { poseJoint(2, 0, 1, 2, 3, 4, 5, 6, 7) });
    rig.writer->switchEngineOnOff(false);
    QCOMPARE(rig.knob("record").toBool(), false);
    QCOMPARE(rig.knob("fileNumber").toInt(), 2);
    QCOMPARE(rig.writer->status, int(EngineOff));
    rig.sendPoses(6, { poseJoint(2, 0, 1, 2, 3, 4, 5, 6, 7) });
    QCOMPARE(readAll(path("take-001.mc")), QByteArray("= 0 -1 a\n@ 5 2\n: 0 1 2 3 4 5 6 7\n"));
}

// A removed writer has closed its file and its knobs are gone with its panel:
// switching it off touches neither.
void tst_MoCapFileWriterEngine::switchingOffAfterRemovalKeepsTheFile()
{
    MoCapWriterFixture rig(graph);
    rig.request("fileBase", path("take-"));
    rig.sendModel({ modelJoint(0, -1, "a") });
    rig.request("record", true);
    rig.sendPoses(5, { poseJoint(2, 0, 1, 2, 3, 4, 5, 6, 7) });
    rig.writer->remove();
    rig.writer->switchEngineOnOff(false);
    QCOMPARE(rig.writer->status, int(EngineOff));
    QCOMPARE(readAll(path("take-001.mc")), QByteArray("= 0 -1 a\n@ 5 2\n: 0 1 2 3 4 5 6 7\n"));
    QVERIFY(!QFile::exists(path("take-002.mc")));
}

// Cells through the writer, the file and the reader: the same models and, to
// the file's six digits, the same poses in the same order.
void tst_MoCapFileWriterEngine::recordingReadsBackAsItWasSent()
{
    const QVector<JointModel> first = { modelJoint(0, -1, "Hüfte"), modelJoint(1, 0, "left hand"),
                                        modelJoint(2, 1, "\xe6\x89\x8b") };
    const QVector<JointModel> second = { modelJoint(0, -1, "pelvis"), modelJoint(3, 0, "head") };
    QList<QPair<int, QVector<JointPose>>> frames = {
        { 1, { varied(0, 0, 1), varied(0, 1, 2), varied(0, 2, 3), varied(1, 0, 4) } },
        { 2, {} },
        { 3, { varied(5, 2, 5), varied(5, 1, 6) } },
        { 4, { varied(0, 3, 7), varied(0, 0, 8) } },
        { 5, { varied(-7, 0, 9) } },
    };
    MoCapWriterFixture writer(graph);
    writer.request("fileBase", path("take-"));
    writer.request("record", true);
    writer.sendModel(first);
    for (const auto &frame : frames) {
        if (frame.first == 4)
            writer.sendModel(second);
        writer.sendPoses(frame.first, frame.second);
    }
    writer.request("record", false);

    // What reaches the reader's sink: each model as the reader sends it, each
    // pose cell as one block of one skeleton.
    QStringList expected;
    const auto describeModel = [](const QVector<JointModel> &joints) {
        QStringList text;
        for (const JointModel &j : joints)
            text.append(QStringLiteral("%1/%2/%3/%4")
                                .arg(j.id)
                                .arg(j.parent)
                                .arg(QString::fromUtf8(j.name))
                                .arg(j.flag));
        return "model " + text.join(' ');
    };
    const auto describePoses = [](int sequence, const QVector<JointPose> &poses) {
        QStringList text;
        for (const JointPose &p : poses)
            text.append(QStringLiteral("%1/%2:%3,%4,%5,%6,%7,%8,%9")
                                .arg(p.cluster)
                                .arg(p.id)
                                .arg(p.pos[0], 0, 'g', 17)
                                .arg(p.pos[1], 0, 'g', 17)
                                .arg(p.pos[2], 0, 'g', 17)
                                .arg(p.rot[0], 0, 'g', 17)
                                .arg(p.rot[1], 0, 'g', 17)
                                .arg(p.rot[2], 0, 'g', 17)
                                .arg(p.length, 0, 'g', 17)
                        + QStringLiteral("/%1").arg(p.flag));
        return QStringLiteral("pose %1 ").arg(sequence) + text.join(' ');
    };
    const auto asRead = [](QVector<JointModel> joints) {
        for (JointModel &j : joints) {
            j.flag = 1;
            j.name.replace(' ', '_');
        }
        return joints;
    };
    expected.append(describeModel(asRead(first)));
    for (const auto &frame : frames) {
        if (frame.first == 4)
            expected.append(describeModel(asRead(second)));
        QVector<JointPose> block;
        for (const JointPose &p : frame.second) {
            if (!block.isEmpty() && block.last().cluster != p.cluster) {
                expected.append(describePoses(frame.first, block));
                block.clear();
            }
            JointPose kept = p;
            for (double *v : { &kept.pos[0], &kept.pos[1], &kept.pos[2], &kept.rot[0], &kept.rot[1],
                               &kept.rot[2], &kept.length })
                *v = sixDigits(*v);
            block.append(kept);
        }
        expected.append(describePoses(frame.first, block));
    }

    MoCapReaderFixture reader(graph, folder().path());
    QStringList seen;
    int ticks = 0;
    while (seen.size() < expected.size() && ticks++ < 20) {
        QSet<int> framesOfTick;
        for (const ReceivedCell &cell : reader.tick()) {
            if (cell.valve == "model") {
                seen.append(describeModel(cell.models));
                continue;
            }
            framesOfTick.insert(cell.sequence);
            seen.append(describePoses(cell.sequence, cell.poses));
        }
        QVERIFY(framesOfTick.size() <= 1); // one frame per tick
    }
    // The tick that sends the last frame opens the next pass with the model.
    QCOMPARE(seen.mid(0, expected.size()), expected);
    QCOMPARE(seen.mid(expected.size()), QStringList({ expected.first() }));
    QCOMPARE(reader.status(), int(EngineOn));
}

QTEST_MAIN(tst_MoCapFileWriterEngine)
#include "tst_mocapfilewriterengine.moc"
