/*
 * Builds one graph across two worker factories and the main one, and drives it from end to end. A
 * record source sends a joint model and then pose cells; the relocator turns the poses into studio
 * coordinates, and scatters fan them out to the joint selector and to a viewer. The selector's
 * parameters go to a FreeD sender aimed at loopback ports. Knobs and configurations are set in
 * each engine's own thread through Flow::runIn, and the test waits for the model to reach the
 * selector before it sends poses. Each frame's decoded message is checked against the relocated
 * head, then the viewer's copies, then that every pooled cell came back.
 */
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "FlowFixture.h"
#include "FreeDDecoder.h"
#include "FreeD_SenderEngine.h"
#include "IntKnob.h"
#include "JointSelectorEngine.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "RelocatorEngine.h"
#include "ScatterEngine.h"
#include "StringKnob.h"

#include <QtTest>

using namespace Media;

namespace {

// Cells in each of the source's two pools; the last check expects exactly this many free again in
// both.
constexpr int poolSize = 4;

} // namespace

// The whole road in one graph: tracking cells from a source, moved into
// studio coordinates, shared by the selector and a viewer in the main
// factory, chosen as a camera and sent as FreeD messages to loopback.
class tst_PoseToFreeD : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void chosenJointReachesTheSocket();
};

void tst_PoseToFreeD::chosenJointReachesTheSocket()
{
    // Tracking engines and the selector and sender run on two separate workers, and the viewer on
    // the main factory, so cells cross threads on their way.
    Factory *tracking = graph->startWorker(QStringLiteral("tracking")).data();
    Factory *engines = graph->startWorker(QStringLiteral("engines")).data();
    Factory *main = graph->main.data();
    // Specs with true are the source's outlets and the viewer's spec with false is an inlet; both
    // kinds name the record type their cells carry.
    const auto source = graph->make<RecordEngine>(tracking, [&] {
        return new RecordEngine(QStringLiteral("source"), tracking,
                                { { "model", true, RecordKind::Model, 64, "JointModel" },
                                  { "pose", true, RecordKind::Pose, 64, "JointPose" } });
    });
    const auto relocator = graph->make<RelocatorEngine>(
            tracking, [&] { return new RelocatorEngine(QStringLiteral("relocator"), tracking); });
    const auto modelScatter = graph->make<ScatterEngine>(
            tracking, [&] { return new ScatterEngine(QStringLiteral("modelScatter"), tracking); });
    const auto poseScatter = graph->make<ScatterEngine>(
            tracking, [&] { return new ScatterEngine(QStringLiteral("poseScatter"), tracking); });
    const auto selector = graph->make<JointSelectorEngine>(engines, [&] {
        return new JointSelectorEngine(QStringLiteral("jointSelectorFreeD"), engines);
    });
    const auto sender = graph->make<FreeD_SenderEngine>(engines, [&] {
        return new FreeD_SenderEngine(QStringLiteral("FreeD_Sender"), engines);
    });
    const auto viewer = graph->make<RecordEngine>(main, [&] {
        return new RecordEngine(QStringLiteral("viewer"), main,
                                { { "pose", false, RecordKind::Pose, 64, "JointPose" } });
    });

    // Only the source's outlets get a pool of poolSize cells here, and freeCells on them is what
    // the end of the test counts.
    Valve::link(source->outlet("model"), poolSize, modelScatter->inlet("in"), 0);
    Valve::link(source->outlet("pose"), poolSize, relocator->inlet("in"), 0);
    Valve::link(relocator->outlet("out"), 0, poseScatter->inlet("in"), 0);
    Valve::link(modelScatter->outlet("out 1"), 0, selector->inlet("model"), 0);
    Valve::link(poseScatter->outlet("out 1"), 0, selector->inlet("pose"), 0);
    Valve::link(poseScatter->outlet("out 2"), 0, viewer->inlet("pose"), 0);
    Valve::link(selector->outlet("param"), 8, sender->inlet("in"), 0);

    FreeD::PortBlock ports(4);
    // The sender is given ports.base() below, so the block must hold its ports before that
    // configuration and before any ports.next read.
    QVERIFY(ports.isBound());
    // Tracking x becomes studio y: pan 90, then one metre along studio x.
    Flow::runIn(relocator.data(), [&] {
        const Ptr<Panel> panel = relocator->panel;
        Ptr<EnumKnob>(panel->findKnob("direction"))->requestValue(1);
        Ptr<FloatKnob>(panel->findKnob("pan"))->requestValue(90);
        Ptr<FloatKnob>(panel->findKnob("posX"))->requestValue(1);
    });
    // The joint is named before any model is there, as a configuration does.
    Flow::runIn(selector.data(), [&] {
        selector->loadConfig(QVariantMap{ { "skel1", "2 green" }, { "joint1", "Head" } });
    });
    Flow::runIn(sender.data(), [&] {
        // cameraID 9 is what each decoded message must carry, as checked in the frame loop.
        sender->loadConfig(QVariantMap{ { "host", "127.0.0.1" },
                                        { "port", int(ports.base()) },
                                        { "cameraID", 9 },
                                        { "onlyValid", true } });
    });
    Flow::runIn(source.data(), [&] {
        // The model names Head as id 2; the pose ids below use the same numbering, so the
        // configured joint1 name can be matched to them.
        source->send("model", [](Cell *cell) {
            const char *names[] = { "Hips", "Spine", "Head" };
            auto *joints = static_cast<JointModel *>(cell->data);
            for (int id = 0; id < 3; ++id) {
                joints[id].id = id;
                joints[id].name = names[id];
            }
            cell->size = 3;
        });
    });
    int jointPosition = -1;
    // Polls joint1's enum knob in the selector's thread until it reads 3, so the model has been
    // taken in before any pose is sent and every frame below is expected to give a message.
    QTRY_VERIFY([&] {
        Flow::runIn(selector.data(), [&] {
            jointPosition = Ptr<EnumKnob>(selector->panel->findKnob("joint1"))->value();
        });
        return jointPosition == 3;
    }());

    constexpr int frames = 20;
    for (int frame = 0; frame < frames; ++frame) {
        bool sent = false;
        Flow::runIn(source.data(), [&] {
            sent = source->send("pose", [&](Cell *cell) {
                auto *poses = static_cast<JointPose *>(cell->data);
                // Skeleton 1 has a head too: only skeleton 2's is chosen.
                const int clusters[] = { 1, 2, 2 };
                // Entries 0 and 2 are both Head (id 2), of clusters 1 and 2; only entry 2 moves,
                // by 0.001 a frame along tracking x.
                const int ids[] = { 2, 0, 2 };
                for (int n = 0; n < 3; ++n) {
                    poses[n].cluster = clusters[n];
                    poses[n].id = ids[n];
                    // Pooled cells come back relocated: every field anew.
                    poses[n].pos[0] = n == 2 ? 0.001 * frame : 5;
                    poses[n].pos[1] = 0;
                    poses[n].pos[2] = 1.5;
                }
                cell->size = 3;
                // The sequence lets the viewer's order be checked after the loop.
                cell->sequence = frame;
            });
        });
        // send returns false when no pose cell is free, so a pool run dry fails here rather than
        // at the socket.
        QVERIFY(sent);
        // One message per frame: pan 90 turns tracking x 0.001 × frame into studio y, and posX
        // adds 1 to studio x.
        const FreeD::Message m = FreeD::decode(ports.next(0));
        QVERIFY(m.valid);
        QCOMPARE(m.camera, 9);
        // Studio (1, 0.001 * frame, 1.5) in 1/64 mm.
        QCOMPARE(m.fields[3], 64000);
        QCOMPARE(m.fields[4], 64 * frame);
        QCOMPARE(m.fields[5], 96000);
    }
    // The viewer saw the same relocated poses, in order.
    QTRY_COMPARE(viewer->receivedCount(), frames);
    const QList<ReceivedCell> seen = viewer->received();
    for (int frame = 0; frame < frames; ++frame) {
        QCOMPARE(seen[frame].sequence, frame);
        QCOMPARE(seen[frame].poses[2].pos[1], 0.001 * frame);
    }
    // Invalid records were never sent: camera 2's port gets its first
    // message only once its joint is chosen.
    Flow::runIn(selector.data(),
                [&] { Ptr<EnumKnob>(selector->panel->findKnob("joint2"))->requestValue(1); });
    // One pose of cluster 4 at tracking x −1: pan 90 makes it studio y −1 m, which reads −1000 ×
    // 64 = −64000 on the second port.
    Flow::runIn(source.data(), [&] {
        source->send("pose", [](Cell *cell) {
            auto *pose = static_cast<JointPose *>(cell->data);
            pose->cluster = 4;
            pose->id = 0;
            pose->pos[0] = -1;
            pose->pos[1] = 0;
            cell->size = 1;
        });
    });
    QCOMPARE(FreeD::decode(ports.next(1)).fields[4], -64000);
    // Every cell back in its pool, each once.
    int pools[2] = { 0, 0 };
    // Cells come back across threads, so both pools are read in the source's thread and polled
    // until each is full again.
    QTRY_VERIFY([&] {
        Flow::runIn(source.data(), [&] {
            pools[0] = source->freeCells("model");
            pools[1] = source->freeCells("pose");
        });
        return pools[0] == poolSize && pools[1] == poolSize;
    }());
    // 20 pose frames, the model cell and the last pose make 22 returns, none counted twice.
    QCOMPARE(source->returnedCount(), frames + 2);
}

QTEST_MAIN(tst_PoseToFreeD)
#include "tst_posetofreed.moc"
