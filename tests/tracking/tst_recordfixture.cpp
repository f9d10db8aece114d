/*
 * Checks the record test fixture end to end: a source engine on a worker factory sends one pose
 * cell to a sink engine on the main factory, and the test checks both that the sink got a copy and
 * that the cell came back to the source. The source fills the cell inside its own thread through
 * Flow::runIn. The test then polls until the cell has been received and returned, compares the
 * copied records, and finally asks the source thread how many free cells its outlet holds.
 */
#include "FlowFixture.h"
#include "RecordFixture.h"

#include <QtTest>

using namespace Media;

// The fixture's own check: records cross a thread, are copied and come back.
class tst_RecordFixture : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void posesCrossAThreadAndComeBack();
};

void tst_RecordFixture::posesCrossAThreadAndComeBack()
{
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    const auto source = graph->make<RecordEngine>(worker, [&] {
        return new RecordEngine(QStringLiteral("source"), worker,
                                { { "pose", true, RecordKind::Pose, 64, "JointPose" } });
    });
    const auto sink = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("sink"), graph->main,
                                { { "pose", false, RecordKind::Pose, 64, "JointPose" } });
    });
    // The source outlet gets 3 cells of its own and the sink inlet none, so the pool checked at
    // the end has exactly these 3 cells.
    Valve::link(source->outlet("pose"), 3, sink->inlet("pose"), 0);
    QCOMPARE(source->outlet("pose")->properties.value("type").toString(), QString("JointPose"));
    bool sent = false;
    Flow::runIn(source.data(), [&] {
        // send hands a free cell to the lambda and returns false if it could not send; the lambda
        // writes two records and sets size to 2, so only those two are copied.
        sent = source->send("pose", [](Cell *cell) {
            auto *poses = static_cast<JointPose *>(cell->data);
            poses[0].cluster = 7;
            poses[1].pos[2] = 1.5;
            cell->size = 2;
            cell->sequence = 42;
        });
    });
    QVERIFY(sent);
    QTRY_COMPARE(sink->receivedCount(), 1);
    QTRY_COMPARE(source->returnedCount(), 1);
    const ReceivedCell cell = sink->received().first();
    QCOMPARE(cell.sequence, 42);
    QCOMPARE(cell.poses.size(), 2);
    QCOMPARE(cell.poses[0].cluster, 7);
    QCOMPARE(cell.poses[1].pos[2], 1.5);
    // Record 1 only had its position written, so its cluster keeps the JointPose default of -1.
    QCOMPARE(cell.poses[1].cluster, -1);
    int free = 0;
    Flow::runIn(source.data(), [&] { free = source->freeCells("pose"); });
    // With the cell returned, all 3 cells made for the link are free on the source outlet again.
    QCOMPARE(free, 3);
}

QTEST_MAIN(tst_RecordFixture)
#include "tst_recordfixture.moc"
