/*
 * Drives a motion-capture file reader through MoCapReaderFixture, which ticks it and collects the
 * cells it sends on its "model" and "pose" valves. Each test writes recordings into a temporary
 * folder, builds the fixture on that folder and then checks the cells, the engine status and its
 * text, the knobs, the log and the saved configuration. The text format has joint definitions ("=
 * id parent name"), frame headers ("@ frame skeleton") and pose lines (": id" followed by seven
 * numbers). The tests cover playback and looping, parse errors, the work done per tick, folder and
 * file selection, and open and read failures.
 */
#include "MoCapFixture.h"

#include "AbstractTimer.h"
#include "ActionKnob.h"
#include "EnumKnob.h"
#include "Factory.h"
#include "Panel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cmath>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Media;

namespace {

// Joint 0 is a root with parent -1 and joint 1 hangs from it; the model cell reports them as ids 0
// and 1.
const QString twoJoints = QStringLiteral("= 0 -1 root\n= 1 0 spine\n");

// A pose line for joint `id` whose seven values all derive from `base`.
QByteArray poseLine(int id, double base)
{
    // Worked for id 1 and base 2.5: ": 1 2.5 2.75 3 -2.5 5 3 0.125". Playback reads this back as
    // pos 2.5, 2.75, 3, rot -2.5, 5, 3 and length 0.125.
    return QStringLiteral(": %1 %2 %3 %4 %5 %6 %7 %8\n")
            .arg(id)
            .arg(base)
            .arg(base + 0.25)
            .arg(base + 0.5)
            .arg(-base)
            .arg(base * 2)
            .arg(3)
            .arg(0.125)
            .toUtf8();
}

// Frames 1 to `frames` of skeleton 0, each with poses for joints 0 and 1.
QByteArray simpleFile(int frames)
{
    // Frame f gives joint 0 the base f and joint 1 the base f + 0.5, so joint 1 of frame 2 starts
    // at 2.5.
    QByteArray text = twoJoints.toUtf8();
    for (int f = 1; f <= frames; ++f)
        text += "@ " + QByteArray::number(f) + " 0\n" + poseLine(0, f) + poseLine(1, f + 0.5);
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written; QFile closes the file when it goes
    // out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes `path` the working folder of the process while it lives.
class WorkingFolder
{
public:
    // Members are initialized in declaration order, so the previous path is read before setCurrent
    // runs. A failed switch is reported only through isEntered().
    explicit WorkingFolder(const QString &path)
        : previous(QDir::currentPath())
        , entered(QDir::setCurrent(path))
    { }
    // Restores the previous folder even when entering failed, in which case nothing had changed.
    ~WorkingFolder() { QDir::setCurrent(previous); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    bool isEntered() const { return entered; }

private:
    const QString previous;
    const bool entered;
};

// Leaves the file of a Unix socket bound at `name` in `folder`. Bound from
// inside the folder: sun_path takes 108 bytes, fewer than a temporary
// folder's path may need.
bool makeSocketFile(const QString &folder, const QString &name)
{
    // Once inside the folder, sun_path only has to hold the short relative name.
    const WorkingFolder inside(folder);
    const QByteArray encoded = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must leave room for the terminating zero byte in sun_path, hence >= rather than >.
    if (!inside.isEntered() || encoded.size() >= int(sizeof address.sun_path))
        return false;
    qstrcpy(address.sun_path, encoded.constData());
    // SOCK_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound
            = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // Closing the socket does not remove the file it was bound to, and that file is all the caller
    // needs.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Keeps the cells sent on one valve, in the order they came.
QList<ReceivedCell> onValve(const QList<ReceivedCell> &cells, const QString &valve)
{
    QList<ReceivedCell> picked;
    for (const ReceivedCell &cell : cells) {
        if (cell.valve == valve)
            picked.append(cell);
    }
    return picked;
}

} // namespace

// Playback of motion-capture files, tick by tick, into a sink in another thread.
class tst_MoCapFileReaderEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playsFramesInOrderAndLoops();
    void framesWithSeveralSkeletons();
    void cellsCarryTheEngineClock();
    void parseErrors_data();
    void parseErrors();
    void numbersAreStrictDecimal();
    void namesAreUtf8WhateverTheLocale();
    void oneFrameNumberThroughoutIsReadOverManyTicks();
    void endlessWhiteSpaceIsReadOverManyTicks();
    void frequencySetsTheInterval_data();
    void frequencySetsTheInterval();
    void directoryListing();
    void missingFilesAndOpenFailures();
    void configuredFileNotListed_data();
    void configuredFileNotListed();
    void configuredFileListedLater();
    void emptyFolderIsTheWorkingFolder_data();
    void emptyFolderIsTheWorkingFolder();
    void configuredFolderMissing_data();
    void configuredFolderMissing();
    void missingFolderReadAgain_data();
    void missingFolderReadAgain();
    void readErrorSetsError();
    void pauseAndRewind();
    void switchingOnAfterRemovalLeavesItOff();
    void shippedSampleReadsBack();

private:
    QVariantMap savedEntry();
    QTemporaryDir &folder() { return folders.current(); }
    QString path(const QString &name) { return folders.current().filePath(name); }
    TestFolders folders;
};

// Files are UTF-8 whatever the locale: every test runs with a Latin-1 one,
// set before any factory thread starts.
void tst_MoCapFileReaderEngine::initTestCase()
{
    // Set in initTestCase so that it is in place before any fixture exists. A reader that decoded
    // names with the locale codec would then return different bytes in
    // namesAreUtf8WhateverTheLocale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
}

void tst_MoCapFileReaderEngine::playsFramesInOrderAndLoops()
{
    QVERIFY(writeFile(path("take.mc"), simpleFile(3)));
    // take.mc is the only recording, so the reader is on from the start.
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.status(), int(EngineOn));

    // The model goes out at the first header; each block at the header after
    // it; the end of the file takes a tick of its own, then the model and the
    // last block open the next pass.
    const QList<QList<ReceivedCell>> ticks = rig.ticks(8);
    // The first model carries sequence 0. On the second pass the model leaves in the same tick as
    // frame 3 and carries 3, the frame whose header was read last.
    const QStringList expected
            = { "model:0", "pose:1", "pose:2", "", "pose:3 model:3", "pose:1", "pose:2", "" };
    QStringList seen;
    for (const QList<ReceivedCell> &tick : ticks) {
        QStringList cells;
        for (const ReceivedCell &cell : tick)
            cells.append(cell.valve + ':' + QString::number(cell.sequence));
        seen.append(cells.join(' '));
    }
    QCOMPARE(seen, expected);

    const ReceivedCell model = ticks[0][0];
    QCOMPARE(model.size, 2);
    QCOMPARE(model.models[0].id, 0);
    QCOMPARE(model.models[0].parent, -1);
    QCOMPARE(model.models[0].name, QByteArray("root"));
    QCOMPARE(model.models[1].id, 1);
    QCOMPARE(model.models[1].parent, 0);
    QCOMPARE(model.models[1].name, QByteArray("spine"));
    QCOMPARE(int(model.models[1].flag), 1);
    QCOMPARE(model.tag, 0.0);

    // ticks[2] holds frame 2. The cluster of each pose is the skeleton number of its header, 0
    // here.
    const ReceivedCell frame2 = ticks[2][0];
    QCOMPARE(frame2.size, 2);
    const JointPose &joint1 = frame2.poses[1];
    QCOMPARE(joint1.cluster, 0);
    QCOMPARE(joint1.id, 1);
    QCOMPARE(joint1.pos[0], 2.5);
    QCOMPARE(joint1.pos[1], 2.75);
    QCOMPARE(joint1.pos[2], 3.0);
    QCOMPARE(joint1.rot[0], -2.5);
    QCOMPARE(joint1.rot[1], 5.0);
    QCOMPARE(joint1.rot[2], 3.0);
    QCOMPARE(joint1.length, 0.125);
    QCOMPARE(rig.status(), int(EngineOn));
}

void tst_MoCapFileReaderEngine::framesWithSeveralSkeletons()
{
    QByteArray text = twoJoints.toUtf8();
    // Frame 5 has two headers, for skeletons 1 and 2. Each becomes its own cell in the same tick,
    // and every pose takes its cluster from the header above it.
    text += "@ 5 1\n" + poseLine(0, 1) + poseLine(1, 2) + "@ 5 2\n" + poseLine(1, 3);
    // Frames 6 and 7 have headers without poses; the header of frame 7 closes frame 6 and makes it
    // go out.
    text += "@ 6 1\n@ 7 1\n";
    QVERIFY(writeFile(path("two.mc"), text));
    MoCapReaderFixture rig(graph, folder().path());
    rig.tick(); // the model
    const QList<ReceivedCell> frame5 = rig.tick();
    QCOMPARE(frame5.size(), 2);
    QCOMPARE(frame5[0].sequence, 5);
    QCOMPARE(frame5[0].size, 2);
    QCOMPARE(frame5[0].poses[0].cluster, 1);
    QCOMPARE(frame5[0].poses[1].cluster, 1);
    QCOMPARE(frame5[1].sequence, 5);
    QCOMPARE(frame5[1].size, 1);
    QCOMPARE(frame5[1].poses[0].cluster, 2);
    QCOMPARE(frame5[1].poses[0].id, 1);
    // A header without poses gives an empty cell.
    const QList<ReceivedCell> frame6 = rig.tick();
    QCOMPARE(frame6.size(), 1);
    QCOMPARE(frame6[0].sequence, 6);
    QCOMPARE(frame6[0].size, 0);
}

void tst_MoCapFileReaderEngine::cellsCarryTheEngineClock()
{
    QVERIFY(writeFile(path("take.mc"), simpleFile(2)));
    MoCapReaderFixture rig(graph, folder().path());
    // Both cells must be stamped between two readings of the worker's timer taken around the
    // ticks, which shows they carry that clock rather than another.
    const qint64 before = rig.worker->timer->now();
    QList<ReceivedCell> cells = rig.tick();
    cells += rig.tick();
    const qint64 after = rig.worker->timer->now();
    QCOMPARE(cells.size(), 2);
    for (const ReceivedCell &cell : cells) {
        QVERIFY(cell.timestamp >= before);
        QVERIFY(cell.timestamp <= after);
    }
}

void tst_MoCapFileReaderEngine::parseErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("status");

    // 65 pose lines under one header trip the pose limit before the next header is reached.
    QByteArray tooMany = twoJoints.toUtf8() + "@ 1 0\n";
    for (int i = 0; i < 65; ++i)
        tooMany += poseLine(0, i);
    const QByteArray frame = twoJoints.toUtf8() + "@ 1 0\n";
    const QString pose = QStringLiteral("Parse error in pose data");
    const QString joint = QStringLiteral("Parse error in joint definition");
    const QString header = QStringLiteral("Parse error in frame number");

    QTest::newRow("65 poses after a header") << tooMany << "Too many poses";
    // Joint 3 is not in the two-joint model and 64 is past any joint index; both fail as pose
    // data.
    QTest::newRow("undefined joint") << frame + poseLine(3, 1) << pose;
    QTest::newRow("joint beyond the model") << frame + poseLine(64, 1) << pose;
    // An index or parent of 64 and a parent below -1 all fail as joint definitions.
    QTest::newRow("index 64") << QByteArray("= 64 -1 a\n@ 1 0\n") << joint;
    QTest::newRow("parent -2") << QByteArray("= 0 -2 a\n@ 1 0\n") << joint;
    QTest::newRow("parent 64") << QByteArray("= 0 64 a\n@ 1 0\n") << joint;
    // A definition without a name fails whether more lines follow or it ends the file without a
    // newline.
    QTest::newRow("name missing") << QByteArray("= 0 -1\n= 1 0 b\n@ 1 0\n") << joint;
    QTest::newRow("name missing at the end") << QByteArray("= 0 -1") << joint;
    // A name of 256 bytes is refused; numbersAreStrictDecimal accepts one of 255.
    QTest::newRow("name too long") << "= 0 -1 " + QByteArray(256, 'n') + "\n@ 1 0\n" << joint;
    // A 0x prefix is not read as hexadecimal.
    QTest::newRow("hexadecimal index") << QByteArray("= 0x1 -1 a\n@ 1 0\n") << joint;
    // 4294967296 is 2^32, above int32, and -2147483649 is one below its minimum; both fail as
    // header errors, as does a header with no skeleton.
    QTest::newRow("frame beyond int32") << twoJoints.toUtf8() + "@ 4294967296 0\n" << header;
    QTest::newRow("skeleton beyond int32") << twoJoints.toUtf8() + "@ 1 -2147483649\n" << header;
    QTest::newRow("skeleton missing") << twoJoints.toUtf8() + "@ 1\n" + poseLine(0, 1) << header;
    // Non-finite values and values that overflow a double are refused as pose data.
    QTest::newRow("nan") << frame + ": 0 nan 0 0 0 0 0 0\n@ 2 0\n" << pose;
    QTest::newRow("inf") << frame + ": 0 0 -inf 0 0 0 0 0\n@ 2 0\n" << pose;
    QTest::newRow("overflow") << frame + ": 0 0 0 1e999 0 0 0 0\n@ 2 0\n" << pose;
    QTest::newRow("field missing") << frame + ": 0 1 2 3 4 5 6\n@ 2 0\n" << pose;
    // A 100000-digit token, or 5000 newlines inside one record, ends in a pose error instead of
    // being read across ticks.
    QTest::newRow("endless token") << frame + ": 0 " + QByteArray(100000, '1') + "\n" << pose;
    QTest::newRow("blank lines inside a record")
            << frame + ": 0" + QByteArray(5000, '\n') + "1 2 3 4 5 6 7\n"
            << pose;
    // Codes the format does not use are quoted in the status: a control character as U+ followed
    // by its code point, any other code as itself.
    QTest::newRow("hash sign") << twoJoints.toUtf8() + "# comment\n"
                               << "Illegal code in motion capture file: #";
    QTest::newRow("control character")
            << QByteArray("\x01 0 -1 a\n") << "Illegal code in motion capture file: U+0001";
    QTest::newRow("non-ASCII code")
            << QByteArray("\xc3\xa9 0 -1 a\n")
            << QString::fromUtf8("Illegal code in motion capture file: \xc3\xa9");
    QTest::newRow("four-byte code")
            << QByteArray("\xf0\x9d\x84\x9e 0 -1 a\n")
            << QString::fromUtf8("Illegal code in motion capture file: \xf0\x9d\x84\x9e");
}

// The file is closed with the error's text; nothing of the broken record goes
// out, and later ticks send nothing.
void tst_MoCapFileReaderEngine::parseErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, status);
    QVERIFY(writeFile(path("bad.mc"), text));
    MoCapReaderFixture rig(graph, folder().path());
    QList<ReceivedCell> cells;
    // Ticks until the error shows, at most four times, since the error appears only once the
    // reader reaches the broken record.
    for (int i = 0; i < 4 && rig.status() == EngineOn; ++i)
        cells += rig.tick();
    QCOMPARE(rig.status(), int(EngineError));
    QCOMPARE(rig.statusText(), status);
    QCOMPARE(onValve(cells, "pose").size(), 0);
    QCOMPARE(rig.tick().size(), 0);
    QCOMPARE(rig.status(), int(EngineError));
}

void tst_MoCapFileReaderEngine::numbersAreStrictDecimal()
{
    // A leading zero is decimal, a sign may be '+', a longest name is taken.
    const QByteArray name(255, 'n');
    // Worked: "= 010" defines joint 10 and "= +3 10 b" defines joint 3 with parent 10. The model
    // lists joint 3 first, and the 255-byte name belongs to joint 10. "@ +1 -0" is frame 1 of
    // skeleton 0.
    QByteArray text = "= 010 -1 " + name + "\n= +3 10 b\n@ +1 -0\n";
    // The pose is for joint 10 with values 1.5, -0.002, 100, 0.5, 5, 0 and -0; the length -0 must
    // keep its sign bit.
    text += ": 010 +1.5 -2e-3 1E2 .5 5. 0 -0\n@ 2 0\n";
    QVERIFY(writeFile(path("numbers.mc"), text));
    MoCapReaderFixture rig(graph, folder().path());
    const QList<ReceivedCell> first = rig.tick();
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].size, 2);
    QCOMPARE(first[0].models[0].id, 3);
    QCOMPARE(first[0].models[0].parent, 10);
    QCOMPARE(first[0].models[1].id, 10);
    QCOMPARE(first[0].models[1].name, name);
    const QList<ReceivedCell> second = rig.tick();
    QCOMPARE(second.size(), 1);
    const JointPose &pose = second[0].poses[0];
    QCOMPARE(pose.id, 10);
    QCOMPARE(pose.pos[0], 1.5);
    QCOMPARE(pose.pos[1], -0.002);
    QCOMPARE(pose.pos[2], 100.0);
    QCOMPARE(pose.rot[0], 0.5);
    QCOMPARE(pose.rot[1], 5.0);
    QVERIFY(std::signbit(pose.length));
    QCOMPARE(rig.status(), int(EngineOn));
}

void tst_MoCapFileReaderEngine::namesAreUtf8WhateverTheLocale()
{
    // Both names are UTF-8 bytes that a Latin-1 decoding would change, so they must come back byte
    // for byte.
    const QByteArray shoulder = QByteArray("Schulter_") + "\xc3\xbc";
    const QByteArray japanese = "\xe8\x82\xa9";
    QVERIFY(writeFile(path("names.mc"),
                      "= 0 -1 " + shoulder + "\n= 1 0 " + japanese + "\n@ 1 0\n"));
    MoCapReaderFixture rig(graph, folder().path());
    const QList<ReceivedCell> cells = rig.tick();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells[0].models[0].name, shoulder);
    QCOMPARE(cells[0].models[1].name, japanese);
}

// One frame number for the whole file: a tick stops after a bounded amount
// of work and the next one carries on where it stopped, so the pass takes
// several ticks before the model opens the next one.
void tst_MoCapFileReaderEngine::oneFrameNumberThroughoutIsReadOverManyTicks()
{
    // 100000 records, all of frame 7, make the file more than twice maxBytesPerCall, so one pass
    // cannot be read within a single tick.
    QByteArray text = twoJoints.toUtf8();
    for (int i = 0; i < 100000; ++i)
        text += "@ 7 0\n: 0 1 2 3 4 5 6 7\n";
    QVERIFY(text.size() > 2 * MoCapTextReader::maxBytesPerCall);
    QVERIFY(writeFile(path("same.mc"), text));
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(onValve(rig.tick(), "model").size(), 1);
    int ticks = 1;
    bool modelAgain = false;
    // At most ten ticks. The model shows up again when the pass wraps to the start, and every pose
    // on the way must carry frame 7.
    while (!modelAgain && ticks < 10) {
        const QList<ReceivedCell> cells = rig.tick();
        ++ticks;
        for (const ReceivedCell &cell : onValve(cells, "pose"))
            QCOMPARE(cell.sequence, 7);
        modelAgain = !onValve(cells, "model").isEmpty();
    }
    QVERIFY(modelAgain);
    // The model tick plus at least three more shows the pass was spread over several ticks.
    QVERIFY2(ticks >= 4, qPrintable(QString::number(ticks)));
    QCOMPARE(rig.status(), int(EngineOn));
}

void tst_MoCapFileReaderEngine::endlessWhiteSpaceIsReadOverManyTicks()
{
    // Traced with two and a half budgets of spaces: ticks 1 and 2 each use up a budget and send
    // nothing, then tick 3 reaches the header and sends the model.
    const QByteArray blank(5 * MoCapTextReader::maxBytesPerCall / 2, ' ');
    QVERIFY(writeFile(path("blank.mc"), blank + simpleFile(1)));
    MoCapReaderFixture rig(graph, folder().path());
    int ticks = 1;
    while (rig.tick().isEmpty() && ticks < 10)
        ++ticks;
    QCOMPARE(ticks, 3); // a budget of blanks per tick, then the model
    QCOMPARE(rig.status(), int(EngineOn));
}

void tst_MoCapFileReaderEngine::frequencySetsTheInterval_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("interval");
    // The interval is 1000 ms divided by the frequency, rounded: 1000/60 = 16.7 gives 17 and
    // 1000/7 = 142.9 gives 143. Requests outside 1 to 60 are clamped to the nearer end.
    QTest::newRow("25") << 25.0 << 25.0 << 40;
    QTest::newRow("60") << 60.0 << 60.0 << 17;
    QTest::newRow("7 rounds") << 7.0 << 7.0 << 143;
    QTest::newRow("above the range") << 100.0 << 60.0 << 17;
    QTest::newRow("below the range") << 0.5 << 1.0 << 1000;
}

void tst_MoCapFileReaderEngine::frequencySetsTheInterval()
{
    QFETCH(double, requested);
    QFETCH(double, frequency);
    QFETCH(int, interval);
    MoCapReaderFixture rig(graph, folder().path());
    // Before any request the timer runs every 200 ms.
    QCOMPARE(rig.timerInterval(), 200);
    rig.request("frequency", requested);
    QCOMPARE(rig.timerInterval(), interval);
    double value = 0;
    // Like every access to the reader's panel here, the knob is read through rig.run.
    rig.run([&] { value = rig.reader->panel->findKnob("frequency")->variant().toDouble(); });
    QCOMPARE(value, frequency);
}

void tst_MoCapFileReaderEngine::directoryListing()
{
    // Only regular files ending in .mc or .cap are listed, sorted by name, so c.txt and the folder
    // d.mc are left out.
    QVERIFY(writeFile(path("b.mc"), "= 0 -1 bee\n@ 1 0\n"));
    QVERIFY(writeFile(path("A.cap"), simpleFile(2)));
    QVERIFY(writeFile(path("c.txt"), "x"));
    QVERIFY(QDir(folder().path()).mkdir("d.mc"));
    MoCapReaderFixture rig(graph, folder().path());
    Ptr<EnumKnob> file;
    rig.run([&] { file = rig.reader->panel->findKnob("file"); });
    QStringList items;
    rig.run([&] { items = file->enumList(); });
    QCOMPARE(items, QStringList({ "A.cap", "b.mc" }));
    // Index 1 is b.mc, whose one joint is named bee.
    rig.request("file", 1);
    QCOMPARE(rig.tick().first().models.first().name, QByteArray("bee"));

    // Listing again keeps the selection by its text; an index outside the
    // list and a missing folder are refused.
    QVERIFY(writeFile(path("0.mc"), simpleFile(1)));
    // The "/." spelling is a different text, so the knob takes it as a change and lists the folder
    // again, this time with 0.mc.
    rig.request("dir", folder().path() + "/.");
    QString selected;
    QString dir;
    rig.run([&] {
        selected = file->string();
        items = file->enumList();
    });
    QCOMPARE(items, QStringList({ "0.mc", "A.cap", "b.mc" }));
    QCOMPARE(selected, QString("b.mc"));
    rig.request("file", 3);
    rig.request("dir", path("nowhere"));
    rig.run([&] {
        selected = file->string();
        dir = rig.reader->panel->findKnob("dir")->variant().toString();
    });
    QCOMPARE(selected, QString("b.mc"));
    QCOMPARE(dir, folder().path() + "/.");
}

void tst_MoCapFileReaderEngine::missingFilesAndOpenFailures()
{
    MoCapReaderFixture rig(graph, folder().path());
    // With no recording in the folder, the reader is in error from the start and ticks send
    // nothing.
    QCOMPARE(rig.status(), int(EngineError));
    QCOMPARE(rig.statusText(), QString("No motion capture files found"));
    QCOMPARE(rig.tick().size(), 0);

    QVERIFY(writeFile(path("gone.mc"), simpleFile(1)));
    // The status text joins the folder as configured, "/." included, with the file name.
    const QString listed = folder().path() + "/.";
    rig.request("dir", listed);
    QVERIFY(QFile::remove(path("gone.mc")));
    // Switching off and on again tries to open the listed file, which has been removed meanwhile.
    rig.run([&] {
        rig.reader->switchEngineOnOff(false);
        rig.reader->switchEngineOnOff(true);
    });
    QCOMPARE(rig.status(), int(EngineError));
    QCOMPARE(rig.statusText(), "Failed to open motion capture file " + listed + "/gone.mc");

    // Selecting a file that opens clears the error.
    QVERIFY(writeFile(path("a.mc"), simpleFile(1)));
    QVERIFY(writeFile(path("b.mc"), simpleFile(1)));
    // The plain folder text is a change from the "/." spelling, so the folder is listed again;
    // index 1 is then b.mc, which opens.
    rig.request("dir", folder().path());
    rig.request("file", 1);
    QCOMPARE(rig.status(), int(EngineOn));
    QCOMPARE(rig.tick().size(), 1);
}

void tst_MoCapFileReaderEngine::configuredFileNotListed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listed"); // and found out only at opening
    QTest::newRow("absent") << "absent" << false;
    // A FIFO, a directory and a dangling link are not regular files, so they stay out of the
    // listing.
    QTest::newRow("FIFO") << "FIFO" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("dangling link") << "dangling link" << false;
    QTest::newRow("link to a FIFO") << "link to a FIFO" << true;
    // Opening a socket fails at once, with ENXIO.
    QTest::newRow("link to a socket") << "link to a socket" << true;
}

// A configured recording that is no regular file of the folder: said in the
// status and the log, without waiting on a FIFO, kept in the saved configuration, and no other file
// plays until one is chosen.
void tst_MoCapFileReaderEngine::configuredFileNotListed()
{
    QFETCH(QString, kind);
    QFETCH(bool, listed);
    QVERIFY(writeFile(path("a.mc"), simpleFile(1)));
    const QString wanted = path("take.mc");
    // Each row puts something other than a regular file at take.mc. No writer ever opens the FIFO,
    // so an open that waited on it would hang the test.
    if (kind == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(wanted).constData(), 0600), 0);
    else if (kind == "directory")
        QVERIFY(QDir(folder().path()).mkdir("take.mc"));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(path("gone.mc"), wanted));
    else if (kind == "link to a FIFO")
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600) == 0
                && QFile::link(path("fifo"), wanted));
    else if (kind == "link to a socket")
        QVERIFY(makeSocketFile(folder().path(), "socket") && QFile::link(path("socket"), wanted));
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.listed().contains("take.mc"), listed);
    const Flow::MessageLog log;
    QVariant saved;
    rig.run([&] {
        rig.reader->switchEngineOnOff(false);
        // The file is configured while the reader is off; switching on is what tries to open it.
        rig.reader->loadConfig(QVariantMap{ { "dir", folder().path() }, { "file", "take.mc" } });
        rig.reader->switchEngineOnOff(true);
        rig.reader->saveConfig(saved);
    });
    QCOMPARE(rig.status(), int(EngineError));
    QCOMPARE(rig.statusText(), "Motion capture file not found: " + wanted);
    QCOMPARE(log.count(QtWarningMsg,
                       "\"fileReader\" -> motion capture file not found: \"" + wanted + "\""),
             1);
    QCOMPARE(rig.tick().size(), 0);
    // The configured name is saved even though it cannot be played.
    QCOMPARE(saved.toMap().value("file").toString(), QString("take.mc"));

    // Index 0 is a.mc. Choosing it clears the error and replaces the saved name.
    rig.request("file", 0);
    QCOMPARE(rig.status(), int(EngineOn));
    QCOMPARE(onValve(rig.tick(), "model").size(), 1);
    rig.run([&] { rig.reader->saveConfig(saved); });
    QCOMPARE(saved.toMap().value("file").toString(), QString("a.mc"));
}

// Listed at last, the configured file is the one that plays.
void tst_MoCapFileReaderEngine::configuredFileListedLater()
{
    QVERIFY(writeFile(path("a.mc"), "= 0 -1 first\n@ 1 0\n"));
    MoCapReaderFixture rig(graph, folder().path());
    rig.run([&] {
        // take.mc does not exist yet, so the reader is in error instead of falling back to a.mc.
        rig.reader->loadConfig(QVariantMap{ { "dir", folder().path() }, { "file", "take.mc" } });
    });
    QCOMPARE(rig.status(), int(EngineError));
    QVERIFY(writeFile(path("take.mc"), "= 0 -1 taken\n@ 1 0\n"));
    // Listing again under another spelling finds take.mc, and it plays as the configured file.
    rig.request("dir", folder().path() + "/.");
    QCOMPARE(rig.status(), int(EngineOn));
    const QList<ReceivedCell> cells = rig.tick();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells[0].models[0].name, QByteArray("taken"));
}

void tst_MoCapFileReaderEngine::emptyFolderIsTheWorkingFolder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("by the company") << "by the company";
    QTest::newRow("requested") << "requested";
}

// An empty folder is the working folder for listing and opening alike: its
// recording plays, not the one of that name in the folder read before, and
// the folder is saved as ".".
void tst_MoCapFileReaderEngine::emptyFolderIsTheWorkingFolder()
{
    QFETCH(QString, setting);
    QVERIFY(writeFile(path("take1.mc"), "= 0 -1 other\n@ 1 0\n"));
    QVERIFY(QDir(folder().path()).mkdir("work"));
    QVERIFY(writeFile(path("work/take1.mc"), "= 0 -1 taken\n@ 1 0\n"));
    MoCapReaderFixture rig(graph, folder().path());
    // Changes the working folder of the process for the rest of the test. An empty folder setting
    // must resolve against it, not against the fixture's folder with its own take1.mc.
    const WorkingFolder working(path("work"));
    QVERIFY(working.isEntered());
    rig.switchOnOff(false);
    // The empty folder arrives either in a configuration loaded by graph->company or as a request
    // to the dir knob.
    if (setting == "by the company") {
        const QVariantMap config{ { "dir", "" }, { "file", "take1.mc" } };
        QVERIFY(graph->company->loadConfig(QVariantMap{ { "fileReader", config } }));
    } else {
        rig.request("dir", "");
    }
    rig.switchOnOff(true);
    QVERIFY2(rig.status() == EngineOn, qPrintable(rig.statusText()));
    const QList<ReceivedCell> cells = rig.tick();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells[0].models[0].name, QByteArray("taken"));
    const QVariantMap saved = savedEntry();
    QCOMPARE(saved.value("dir").toString(), QString("."));
    QCOMPARE(saved.value("file").toString(), QString("take1.mc"));
}

void tst_MoCapFileReaderEngine::configuredFolderMissing_data()
{
    QTest::addColumn<QString>("loading");
    QTest::newRow("while off") << "while off";
    QTest::newRow("while on") << "while on";
    QTest::newRow("by the company") << "by the company";
}

// A configured folder not there yet (a share that mounts late) stays the
// folder, in the knob and in the whole configuration saved; nothing is listed
// and nothing plays, not even the recording of that name in the folder read
// before. Requests for a folder that is not there are still refused.
void tst_MoCapFileReaderEngine::configuredFolderMissing()
{
    QFETCH(QString, loading);
    QVERIFY(writeFile(path("take.mc"), "= 0 -1 other\n@ 1 0\n"));
    const QString share = path("share");
    const QVariantMap config{ { "dir", share }, { "file", "take.mc" } };
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.status(), int(EngineOn));
    const Flow::MessageLog log;
    // Loading while on, loading while off, or loading through graph->company must all end in the
    // same state.
    if (loading == "while on") {
        QVERIFY(rig.loadConfig(config));
    } else {
        rig.switchOnOff(false);
        if (loading == "by the company")
            QVERIFY(graph->company->loadConfig(QVariantMap{ { "fileReader", config } }));
        else
            QVERIFY(rig.loadConfig(config));
        rig.switchOnOff(true);
    }
    const QString missing = "Motion capture folder not found: " + share;
    QCOMPARE(rig.status(), int(EngineError));
    QCOMPARE(rig.statusText(), missing);
    QCOMPARE(log.count(QtWarningMsg,
                       "\"fileReader\" -> motion capture folder not found: \"" + share + "\""),
             1);
    // Only the folder is reported missing, never the file inside it.
    QCOMPARE(log.count("motion capture file not found"), 0);
    QCOMPARE(rig.tick().size(), 0);
    QCOMPARE(rig.listed(), QStringList());
    QVariantMap saved = savedEntry();
    QCOMPARE(saved.value("dir").toString(), share);
    QCOMPARE(saved.value("file").toString(), QString("take.mc"));

    // Another folder that does not exist is refused, so the knob, the status and the saved entry
    // all keep the configured share.
    rig.request("dir", path("elsewhere"));
    QCOMPARE(rig.knob("dir").toString(), share);
    QCOMPARE(rig.statusText(), missing);
    saved = savedEntry();
    QCOMPARE(saved.value("dir").toString(), share);
    QCOMPARE(saved.value("file").toString(), QString("take.mc"));

    // A folder that is there but without the recording: the recording is
    // what is missing now.
    QVERIFY(QDir(folder().path()).mkdir("other"));
    QVERIFY(writeFile(path("other/a.mc"), simpleFile(1)));
    // path("other") exists, so the request is accepted and take.mc is then looked for in it.
    rig.request("dir", path("other"));
    QCOMPARE(rig.statusText(), "Motion capture file not found: " + path("other/take.mc"));
    QCOMPARE(rig.tick().size(), 0);
}

void tst_MoCapFileReaderEngine::missingFolderReadAgain_data()
{
    QTest::addColumn<QString>("again");
    QTest::newRow("switched off and on") << "switched off and on";
    QTest::newRow("configured again") << "configured again";
    // The same text would be no change to the knob.
    QTest::newRow("requested in another spelling") << "requested";
}

// Once the folder is there, it is listed and its recording of the configured
// name plays.
void tst_MoCapFileReaderEngine::missingFolderReadAgain()
{
    QFETCH(QString, again);
    QVERIFY(writeFile(path("take.mc"), "= 0 -1 other\n@ 1 0\n"));
    MoCapReaderFixture rig(graph, folder().path());
    const QVariantMap config{ { "dir", path("share") }, { "file", "take.mc" } };
    rig.switchOnOff(false);
    QVERIFY(rig.loadConfig(config));
    rig.switchOnOff(true);
    QCOMPARE(rig.status(), int(EngineError));

    QVERIFY(QDir(folder().path()).mkdir("share"));
    QVERIFY(writeFile(path("share/b.mc"), simpleFile(1)));
    QVERIFY(writeFile(path("share/take.mc"), "= 0 -1 taken\n@ 1 0\n"));
    // The saved folder is the text that was last set, so the third row expects the "/." spelling
    // in the saved entry.
    QString share = config.value("dir").toString();
    if (again == "switched off and on") {
        rig.switchOnOff(false);
        rig.switchOnOff(true);
    } else if (again == "configured again") {
        QVERIFY(rig.loadConfig(config));
    } else {
        share += "/.";
        rig.request("dir", share);
    }
    QCOMPARE(rig.status(), int(EngineOn));
    QCOMPARE(rig.listed(), QStringList({ "b.mc", "take.mc" }));
    const QList<ReceivedCell> cells = rig.tick();
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells[0].models[0].name, QByteArray("taken"));
    const QVariantMap saved = savedEntry();
    QCOMPARE(saved.value("dir").toString(), share);
    QCOMPARE(saved.value("file").toString(), QString("take.mc"));
}

// The reader's entry in the whole configuration saved.
QVariantMap tst_MoCapFileReaderEngine::savedEntry()
{
    QVariant saved;
    // The company's saved map holds one entry per node, keyed by name; "fileReader" is this
    // reader's.
    graph->company->saveConfig(saved);
    return saved.toMap().value("fileReader").toMap();
}

// Reading /proc/self/mem at its start fails with an I/O error, a stand-in
// for a failing disk.
void tst_MoCapFileReaderEngine::readErrorSetsError()
{
    // Skipped where /proc/self/mem is absent.
    if (!QFile::exists("/proc/self/mem"))
        QSKIP("no /proc/self/mem here");
    // The link is listed and opens, so the failure appears only when the first tick reads it.
    QVERIFY(QFile::link("/proc/self/mem", path("broken.mc")));
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.status(), int(EngineOn));
    // The first tick's read fails: nothing is sent, and the status turns to error with text after
    // the colon.
    QCOMPARE(rig.tick().size(), 0);
    QCOMPARE(rig.status(), int(EngineError));
    QVERIFY2(rig.statusText().startsWith("Failed to read motion capture file " + path("broken.mc")
                                         + ": "),
             qPrintable(rig.statusText()));
    QCOMPARE(rig.tick().size(), 0);
}

void tst_MoCapFileReaderEngine::pauseAndRewind()
{
    QVERIFY(writeFile(path("take.mc"), simpleFile(3)));
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.tick().size(), 1); // the model
    // While paused, a tick sends nothing; after unpausing, frame 1 is the next cell.
    rig.request("pause", true);
    QCOMPARE(rig.tick().size(), 0);
    rig.request("pause", false);
    QCOMPARE(rig.tick().first().sequence, 1);

    // Back to the start: the model again, then frame 1; the block opened by
    // the header of frame 2 is dropped with the rest of its frame.
    int performed = 0;
    rig.run([&] {
        Ptr<ActionKnob> rewind = rig.reader->panel->findKnob("rewind");
        rewind->requestAction();
        // counter() reads 1, which shows the rewind was carried out within the same run call.
        performed = rewind->counter();
    });
    QCOMPARE(performed, 1);
    const QList<ReceivedCell> again = rig.tick();
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].valve, QString("model"));
    const QList<ReceivedCell> next = rig.tick();
    QCOMPARE(next.size(), 1);
    QCOMPARE(next[0].valve, QString("pose"));
    QCOMPARE(next[0].sequence, 1);
}

// Whoever still holds a removed reader may switch it on: its knobs went with
// the panel, and it stays off with no file open.
void tst_MoCapFileReaderEngine::switchingOnAfterRemovalLeavesItOff()
{
    QVERIFY(writeFile(path("take.mc"), simpleFile(3)));
    MoCapReaderFixture rig(graph, folder().path());
    QCOMPARE(rig.status(), int(EngineOn));
    bool ticking = true;
    // The reader is switched off before remove(), and switching it on afterwards must not restart
    // it.
    rig.run([&] {
        rig.reader->switchEngineOnOff(false);
        rig.reader->remove();
        rig.reader->switchEngineOnOff(true);
        // The reader's QTimer child must still be inactive after the switch-on.
        ticking = rig.reader->findChild<QTimer *>()->isActive();
    });
    QCOMPARE(rig.status(), int(EngineOff));
    QVERIFY(!ticking);
}

// The sample recording the application ships plays two passes cleanly: one
// model, then every frame in order, each pose naming a joint of the model.
void tst_MoCapFileReaderEngine::shippedSampleReadsBack()
{
    // SAMPLES is a macro naming the folder that holds sample.mc.
    MoCapReaderFixture rig(graph, QStringLiteral(SAMPLES));
    rig.request("file", "sample.mc");
    QCOMPARE(rig.status(), int(EngineOn));
    QList<ReceivedCell> cells;
    // Ninety ticks go past two full passes, so the third model marks the start of a third pass.
    for (int i = 0; i < 90; ++i)
        cells += rig.tick();
    QCOMPARE(rig.status(), int(EngineOn));
    const QList<ReceivedCell> models = onValve(cells, "model");
    QCOMPARE(models.size(), 3); // at the start of each pass
    const QVector<JointModel> model = models.first().models;
    QCOMPARE(model.size(), 15);
    QSet<QByteArray> names;
    for (int i = 0; i < model.size(); ++i) {
        QCOMPARE(model[i].id, i);
        // Ids run from 0 to 14 in order, and each parent is below its child's id, which also lets
        // -1 stand for a root.
        QVERIFY(model[i].parent < i);
        names.insert(model[i].name);
    }
    QCOMPARE(names.size(), 15);
    QList<int> frames;
    for (const ReceivedCell &cell : onValve(cells, "pose")) {
        frames.append(cell.sequence);
        QCOMPARE(cell.size, 15);
        for (const JointPose &pose : cell.poses) {
            QVERIFY(pose.id >= 0 && pose.id < model.size());
            // pos[0] and pos[1] must lie within 2 of zero and pos[2] in [0, 2).
            QVERIFY(std::abs(pose.pos[0]) < 2 && std::abs(pose.pos[1]) < 2);
            QVERIFY(pose.pos[2] >= 0 && pose.pos[2] < 2);
        }
    }
    // The second occurrence of frame 1 opens the second pass, so its index is the number of frames
    // per pass. Worked with 30 per pass: index 31 gives 31 % 30 + 1 = 2.
    const int perPass = frames.indexOf(1, 1);
    QVERIFY(perPass > 10);
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(frames[i], i % perPass + 1);
}

QTEST_MAIN(tst_MoCapFileReaderEngine)
#include "tst_mocapfilereaderengine.moc"
