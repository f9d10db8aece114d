/*
 * Drives motion-capture reader and writer engines from the test's thread. The reader fixture sends
 * each call into the reader's thread through run. It links the reader's model and pose outlets to
 * a record sink with a fixed number of cells each, and each tick waits until the cells sent reach
 * the sink and return to the outlets. The writer fixture fills cells in a record source's thread
 * and waits until the writer hands each one back. TestFolders gives a new temporary folder
 * whenever the test function or data row changes.
 */
#include "MoCapFixture.h"

#include "Cell.h"
#include "EnumKnob.h"
#include "Knob.h"
#include "Panel.h"

#include <QTimer>
#include <QtTest>

using namespace Media;

MoCapReaderFixture::MoCapReaderFixture(Flow::GraphFixture *graph, const QString &directory,
                                       int cellsPerOutlet)
    : cells(cellsPerOutlet)
{
    worker = graph->startWorker(QStringLiteral("engines"));
    reader = graph->make<MoCapFileReaderEngine>(worker, [&] {
        return new MoCapFileReaderEngine(QStringLiteral("fileReader"), worker);
    });
    sink = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("sink"), graph->main,
                                { { "model", false, RecordKind::Model, 64, "JointModel" },
                                  { "pose", false, RecordKind::Pose, 64, "JointPose" } });
    });
    Valve::link(reader->outlet("model"), cells, sink->inlet("model"), 0);
    Valve::link(reader->outlet("pose"), cells, sink->inlet("pose"), 0);
    // The directory is requested before switching on, and switchOnOff stops the reader's timer, so
    // data is read only when tick asks.
    request(QStringLiteral("dir"), directory);
    switchOnOff(true);
}

QList<ReceivedCell> MoCapReaderFixture::tick()
{
    const int before = sink->receivedCount();
    int sent = 0;
    run([&] {
        reader->readData();
        // The cells missing from the outlets are the ones readData sent. With 8 cells per outlet
        // and 13 left in the two together, 16 minus 13 gives 3.
        sent = 2 * cells - freeHere();
    });
    const bool arrived = QTest::qWaitFor([&] { return sink->receivedCount() == before + sent; });
    // The count above relies on every cell being back, and this wait makes sure the next tick
    // starts that way.
    const bool back = QTest::qWaitFor([&] { return freeCells() == 2 * cells; });
    if (!arrived || !back)
        QTest::qFail("the cells of a tick did not arrive and come back", __FILE__, __LINE__);
    // The sink's list keeps growing, so this tick's cells are the ones past the count taken before
    // it.
    return sink->received().mid(before);
}

QList<QList<ReceivedCell>> MoCapReaderFixture::ticks(int count)
{
    QList<QList<ReceivedCell>> all;
    for (int i = 0; i < count; ++i)
        all.append(tick());
    return all;
}

int MoCapReaderFixture::status()
{
    int code = -1;
    run([&] { code = reader->status; });
    return code;
}

QString MoCapReaderFixture::statusText()
{
    QString text;
    run([&] { text = reader->statusText; });
    return text;
}

int MoCapReaderFixture::timerInterval()
{
    int interval = -1;
    run([&] { interval = reader->findChild<QTimer *>()->interval(); });
    return interval;
}

void MoCapReaderFixture::switchOnOff(bool on)
{
    run([&] {
        reader->switchEngineOnOff(on);
        // The timer is stopped after each switch, so ticks come only from tick.
        reader->findChild<QTimer *>()->stop();
    });
}

void MoCapReaderFixture::request(const QString &knob, const QVariant &value)
{
    run([&] { reader->panel->findKnob(knob)->requestVariant(value); });
}

bool MoCapReaderFixture::loadConfig(const QVariant &value)
{
    bool loaded = false;
    run([&] { loaded = reader->loadConfig(value); });
    return loaded;
}

QVariant MoCapReaderFixture::knob(const QString &name)
{
    QVariant value;
    run([&] { value = reader->panel->findKnob(name)->variant(); });
    return value;
}

QStringList MoCapReaderFixture::listed()
{
    QStringList items;
    run([&] {
        items = Ptr<EnumKnob>(reader->panel->findKnob(QStringLiteral("file")))->enumList();
    });
    return items;
}

void MoCapReaderFixture::run(const std::function<void()> &code)
{
    Flow::runIn(reader.data(), code);
}

int MoCapReaderFixture::freeCells()
{
    int count = 0;
    run([&] { count = freeHere(); });
    return count;
}

int MoCapReaderFixture::freeHere() const
{
    // The outlets' cell lists belong to the reader's thread, so this is only called inside run.
    return reader->outlet("model")->cells.count() + reader->outlet("pose")->cells.count();
}

MoCapWriterFixture::MoCapWriterFixture(Flow::GraphFixture *graph, int poseCapacity)
{
    worker = graph->startWorker(QStringLiteral("scatters"));
    source = graph->make<RecordEngine>(worker, [&] {
        return new RecordEngine(QStringLiteral("source"), worker,
                                { { "model", true, RecordKind::Model, 64, "JointModel" },
                                  { "pose", true, RecordKind::Pose, poseCapacity, "JointPose" } });
    });
    writer = graph->make<MoCapFileWriterEngine>(graph->main, [&] {
        return new MoCapFileWriterEngine(QStringLiteral("fileWriter"), graph->main);
    });
    Valve::link(source->outlet("model"), 4, writer->inlet("model"), 0);
    Valve::link(source->outlet("pose"), 4, writer->inlet("pose"), 0);
    writer->switchEngineOnOff(true);
}

bool MoCapWriterFixture::sendModel(const QVector<JointModel> &joints)
{
    return send(QStringLiteral("model"), [&](Cell *cell) {
        // The joints are copied straight into the cell's buffer, which holds 64 items on the model
        // outlet.
        std::copy(joints.begin(), joints.end(), static_cast<JointModel *>(cell->data));
        cell->size = joints.size();
    });
}

bool MoCapWriterFixture::sendPoses(int sequence, const QVector<JointPose> &poses)
{
    return send(QStringLiteral("pose"), [&](Cell *cell) {
        std::copy(poses.begin(), poses.end(), static_cast<JointPose *>(cell->data));
        cell->size = poses.size();
        cell->sequence = sequence;
    });
}

void MoCapWriterFixture::request(const QString &knob, const QVariant &value)
{
    // The writer lives in the main factory, in the test's thread, so its knobs are reached
    // directly without run.
    writer->panel->findKnob(knob)->requestVariant(value);
}

QVariant MoCapWriterFixture::knob(const QString &name) const
{
    return writer->panel->findKnob(name)->variant();
}

bool MoCapWriterFixture::send(const QString &outlet, const std::function<void(Cell *)> &fill)
{
    bool taken = false;
    // The fill runs in the source's thread. The wait then expects the source's returned count to
    // match the number of sends this fixture has made.
    Flow::runIn(source.data(), [&] { taken = source->send(outlet, fill); });
    ++sent;
    if (taken && QTest::qWaitFor([&] { return source->returnedCount() == sent; }))
        return true;
    if (reportFailures)
        QTest::qFail("a cell did not go through the writer and back", __FILE__, __LINE__);
    return false;
}

QTemporaryDir &TestFolders::current()
{
    const QByteArray test
            = QTest::currentTestFunction() + QByteArray("/") + QTest::currentDataTag();
    // The test function and data tag together key the folder. A new row of the same function gets
    // a new folder, and the reset deletes the old folder with its contents.
    if (!folder || test != owner) {
        folder.reset(new QTemporaryDir);
        owner = test;
    }
    return *folder;
}
