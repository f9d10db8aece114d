// Every engine class there is, in a graph on factory threads: cells
// flow, some are held downstream, then one life-cycle step; the holders read
// every byte of what they hold and let go, and every pool and cell comes back.
#include "AbstractTimer.h"
#include "ByteArrayWriteBuffer.h"
#include "Cell.h"
#include "DeinterlacerEngine.h"
#include "FlowFixture.h"
#include "ImageConverterEngine.h"
#include "Knob.h"
#include "LoopbackPort.h"
#include "MoCapFileWriterEngine.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "NodePool.h"
#include "OrvantoPainterEngine.h"
#include "OrvantoViewerEngine.h"
#include "PainterCommandList.h"
#include "PainterEngine.h"
#include "Panel.h"
#include "PixelFormat.h"
#include "PoseInterpolatorEngine.h"
#include "PublicTrackingReceiverEngine.h"
#include "RecordFixture.h"
#include "TrackingEngineMaker.h"
#include "TrackingMessages.h"
#include "TreeText.h"
#include "TriggerSenderEngine.h"
#include "VideoFixture.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace Media;

namespace {

// What a holder reads of a cell: every byte it may look at.
using Reader = std::function<QByteArray(const Cell *)>;

// Copies the whole capacity rather than just `size`, so bytes past the filled part are compared as
// well. A cell without a buffer reads as an empty array on both reads and so never counts as
// changed.
QByteArray readBytes(const Cell *cell)
{
    return cell->data ? QByteArray(static_cast<const char *>(cell->data), cell->capacity)
                      : QByteArray();
}

// `capacity` counts records of T here, so the byte length is `sizeof(T) * capacity`. For example,
// a 12-byte record in a cell of capacity 4 gives 48 bytes. A null buffer reads as empty.
template<class T>
QByteArray readRecords(const Cell *cell)
{
    return cell->data ? QByteArray(static_cast<const char *>(cell->data),
                                   int(sizeof(T)) * cell->capacity)
                      : QByteArray();
}

// Compares items by their string forms written into a QDataStream, not by the QVariant objects'
// raw memory. The loop tests `cell->data` on every pass, so a null buffer gives an empty array
// without touching `items`.
QByteArray readItems(const Cell *cell)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    const auto *items = static_cast<const QVariant *>(cell->data);
    for (int i = 0; cell->data && i < cell->capacity; ++i)
        stream << items[i].toString();
    return bytes;
}

// Compares the tree through its text rendering. A change anywhere in the nodes' content then shows
// up as different bytes.
QByteArray readTree(const Cell *cell)
{
    return cell->data ? TreeText::text(static_cast<const Serialization::Node *>(cell->data))
                      : QByteArray();
}

} // namespace

namespace Media {

// A record sink with one inlet "in" that, while holding, notes what it read of
// each cell as it came; later it reads the held cells again and lets go.
class HoldingSink : public RecordEngine
{
    Q_OBJECT
public:
    // The inlet spec has `false` in its second field, where `outletSpec` puts `true`. Its kind is
    // Bytes and its capacity is 0. The reader is fixed for the sink's life.
    HoldingSink(const QString &name, ResourcePtr factory, Reader reader)
        : RecordEngine(name, factory, { { "in", false, RecordKind::Bytes, 0, "" } })
        , reader(std::move(reader))
    { }

    // Engine thread: the held cells whose bytes differ from what they held on
    // arrival; each goes back while the link stands, and is let go.
    int readAndLetGo()
    {
        // Each comparison adds 0 or 1, so the result counts the held cells that differ. It pairs
        // `held` and `firstRead` index by index.
        int changed = 0;
        for (int i = 0; i < held.size(); ++i)
            changed += reader(Valve::cellOf(held.at(i))) != firstRead.at(i);
        // Gone with the removal of this sink.
        const Ptr<Valve> in = inlet("in");
        // A cell is sent back only while the inlet exists and still has a partner. Otherwise it is
        // only dropped from `held` below, which releases this sink's reference to it.
        for (const ResourcePtr &cell : qAsConst(held)) {
            if (!in.isNull() && !in->partner.isNull())
                in->send(cell);
        }
        // Both lists are cleared together, so they stay parallel for the next time the sink holds.
        held.clear();
        firstRead.clear();
        return changed;
    }

protected:
    // Reads every cell queued on the inlet, in queue order, before the base class handles them.
    // This only happens while holding (`returnCells` false). When cells go straight back, nothing
    // is recorded, so `firstRead` only ever covers held cells.
    void cellReceived(Valve *valve) override
    {
        for (int i = 0; valve->isInlet() && !returnCells && i < valve->cells.count(); ++i)
            firstRead.append(reader(Valve::cellOf(valve->cells.at(i))));
        RecordEngine::cellReceived(valve);
    }

private:
    // Set once at construction; the same reader is used for the arrival read and for the reread in
    // `readAndLetGo`.
    const Reader reader;
    QList<QByteArray> firstRead; // parallel to held
};

} // namespace Media

MEDIA_DECLARE_PTR(HoldingSink)

namespace {

// The enum values index `stepNames` in `stepWhileCellsAreHeld_data`. A new step needs a name at
// the same position there.
enum Step { UnlinkOutlet, UnlinkInlet, RemoveEngine, RemoveConsumer, RelinkConsumer };

// One entry per call to `RowGraph::link`. The steps find links by kind here, and `shortPools`
// checks each outlet against its expected free count.
struct Link
{
    Ptr<Valve> outlet;
    Ptr<Valve> inlet;
    // Free cells on the outlet once the link has settled; -1 for the outlet
    // of an engine that passes cells on, whose free cells come and go.
    int pool;
    // Upstream joins sources and feeders, IntoEngine ends at the row's engine, and OutOfEngine
    // joins the engine to a holding sink. The step switch and `shortPools` select links by this
    // value.
    enum Kind { Upstream, IntoEngine, OutOfEngine } kind;
};

// Declared ahead because the `EngineCase` callbacks take a `RowGraph &`.
struct RowGraph;

// One engine class: how it is made, fed and drained.
struct EngineCase
{
    // Called inside `GraphFixture::make` with the engine worker's factory, and given the name
    // "engine".
    std::function<Engine *(const QString &, const Ptr<Factory> &)> make;
    QVariantMap knobs; // requested in the engine's thread before linking
    // A null `upstream` means nothing is linked into the engine. The data function then leaves out
    // the UnlinkInlet row.
    std::function<void(RowGraph &)> upstream; // sources, linked into the engine's inlets
    // `cells` is the outlet-side cell count passed to the link to that outlet's sink, and also the
    // pool it is expected to return to. `reader` is what the sink compares.
    struct Out
    {
        QString name;
        int cells;
        Reader reader;
    };
    // Empty for engines without outlets. Such rows get no sinks and only the UnlinkInlet and
    // RemoveEngine steps, and the test waits for cells returned to the source instead.
    QList<Out> outlets;
    std::function<void(RowGraph &)> feed; // one round of input
    // Passes cells on, alone or in a chain: rows with a new consumer too, and
    // not a line of warning.
    bool forwards = false;
};

// The graph of one row: sources on one worker, the engine on another, a
// holding sink per outlet in the main factory.
struct RowGraph
{
    // The order is: both workers, then the engine with its knobs requested, then upstream links,
    // then one sink per outlet, and the engine is switched on last. No cell moves before every
    // link of the row is in place.
    RowGraph(Flow::GraphFixture *graph, const EngineCase &c)
        : graph(graph)
        , forwards(c.forwards)
        , sources(graph->startWorker(QStringLiteral("sources")))
        , engines(graph->startWorker(QStringLiteral("engine")))
    {
        // Each knob key is looked up on the engine's panel and its value requested inside the
        // engine's own thread, before any link exists.
        engine = graph->make<Engine>(engines, [&] {
            Engine *made = c.make(QStringLiteral("engine"), engines);
            for (auto knob = c.knobs.cbegin(); knob != c.knobs.cend(); ++knob)
                made->panel->findKnob(knob.key())->requestVariant(knob.value());
            return made;
        });
        if (c.upstream)
            c.upstream(*this);
        for (const EngineCase::Out &out : c.outlets)
            addSink(engine->outlet(out.name), out, QStringLiteral("sink "));
        // Runs in the engine's thread.
        Flow::runIn(engine.data(), [&] { engine->switchEngineOnOff(true); });
    }

    // A holding sink in the main factory, linked to `outlet`.
    Ptr<HoldingSink> addSink(const Ptr<Valve> &outlet, const EngineCase::Out &out,
                             const QString &prefix)
    {
        // Sinks live in the main factory, apart from both workers. A held cell is therefore read
        // and returned across threads.
        const Ptr<HoldingSink> sink = graph->make<HoldingSink>(graph->main, [&] {
            return new HoldingSink(prefix + out.name, graph->main, out.reader);
        });
        sinks.append(sink);
        // The sink side brings no cells, so the link's pool equals `out.cells`.
        link(outlet, out.cells, sink->inlet("in"), 0, Link::OutOfEngine);
        return sink;
    }

    // Named by its index in `records`, so the first is "source 0". That first source is the one
    // every `feed` sends from, as `records[0]`.
    Ptr<RecordEngine> source(const QList<ValveSpec> &outlets)
    {
        const auto made = graph->make<RecordEngine>(sources, [&] {
            return new RecordEngine(QStringLiteral("source %1").arg(records.size()), sources,
                                    outlets);
        });
        records.append(made);
        return made;
    }

    // The class name doubles as the object name. The engine is made by the program's maker in the
    // sources' thread.
    template<class T>
    Ptr<T> upstreamEngine(const QString &className)
    {
        return feeder<T>([&] {
            return static_cast<T *>(makeTrackingEngine(className, className, sources));
        });
    }

    // An engine upstream of the one of the row, made in the sources' thread.
    template<class T>
    Ptr<T> feeder(const std::function<T *()> &make)
    {
        const auto made = graph->make<T>(sources, make);
        feeders.append(made);
        return made;
    }

    // No timer of an engine that passes cells on keeps running.
    QStringList runningTimers() const
    {
        // Checks the feeders and the row's engine, each inside its own thread. An engine appears
        // once per active timer it owns.
        QStringList running;
        QList<ResourcePtr> forwarders = feeders;
        if (!engine.isNull())
            forwarders << engine;
        for (const ResourcePtr &e : qAsConst(forwarders)) {
            Flow::runIn(e.data(), [&] {
                for (const QTimer *timer : e->findChildren<QTimer *>()) {
                    if (timer->isActive())
                        running << e->objectName();
                }
            });
        }
        return running;
    }

    // A failed QVERIFY returns from here before linking or recording. The constructor's caller
    // checks `currentTestFailed` for that. The pool is the sum of both sides' cells: `link(outlet,
    // 0, inlet, 4)` expects 4 free cells back on the outlet.
    void link(const Ptr<Valve> &outlet, int outletCells, const Ptr<Valve> &inlet, int inletCells,
              Link::Kind kind)
    {
        QVERIFY(!outlet.isNull() && !inlet.isNull());
        Valve::link(outlet, outletCells, inlet, inletCells);
        links.append({ outlet, inlet, outletCells + inletCells, kind });
    }

    // Looks up the inlet by name on the row's engine and records the link as IntoEngine.
    void linkIn(const Ptr<Valve> &outlet, int outletCells, const QString &inlet, int inletCells)
    {
        link(outlet, outletCells, engine->inlet(inlet), inletCells, Link::IntoEngine);
    }

    // Sends one cell from a record source's outlet; false when none is free.
    bool send(int source, const QString &outlet, const std::function<void(Cell *)> &fill)
    {
        // One sequence counter serves all sources. Each sent cell gets `++sequence` as both
        // sequence and timestamp before `fill` runs, so `fill` may override either. The result of
        // `RecordEngine::send` is passed back and is false when no cell is free.
        const Ptr<RecordEngine> &from = records.at(source);
        bool sent = false;
        Flow::runIn(from.data(), [&] {
            sent = from->send(outlet, [&](Cell *cell) {
                cell->sequence = ++sequence;
                cell->timestamp = sequence;
                fill(cell);
            });
        });
        return sent;
    }

    static int freeCells(const Ptr<Valve> &outlet)
    {
        // The queue of free cells is counted inside the outlet's own thread.
        int free = -1;
        Flow::runIn(outlet.data(), [&] { free = outlet->cells.count(); });
        return free;
    }

    // Links of `kinds` whose outlet pool is not (yet) back at its count.
    QStringList shortPools(const QList<Link::Kind> &kinds) const
    {
        // A pool of -1 also yields -1 and is never reported. Any other mismatch is reported,
        // whether too few or too many, as "outlet of engine: free of pool", e.g. "pose of source
        // 0: 3 of 4".
        QStringList found;
        for (const Link &l : links) {
            if (!kinds.contains(l.kind))
                continue;
            const int free = l.pool < 0 ? -1 : freeCells(l.outlet);
            if (free != l.pool)
                found << QStringLiteral("%1 of %2: %3 of %4")
                                 .arg(l.outlet->objectName(), l.outlet->engine->objectName())
                                 .arg(free)
                                 .arg(l.pool);
        }
        return found;
    }

    // Engines with timers of their own give cells back in their time. One that
    // passes cells on has none and moves them only as cells arrive: each
    // round lets every thread run what it has queued, so a pool still short
    // after rounds in which no pool moved never fills.
    bool poolsBack(const QList<Link::Kind> &kinds) const
    {
        // Engines with timers get up to 20 seconds for every selected pool to fill.
        if (!forwards)
            return QTest::qWaitFor([&] { return shortPools(kinds).isEmpty(); }, 20000);
        QStringList missing = shortPools(kinds);
        // Stops once nothing is short, or after three rounds in a row whose short list is
        // unchanged. Any change resets the idle count. The list includes the free counts, so any
        // pool movement counts as change.
        for (int idle = 0; !missing.isEmpty() && idle < 3;) {
            settle();
            QCoreApplication::processEvents();
            // DeferredDelete events are not handled by `processEvents` at this level. Sending them
            // explicitly destroys objects released with `deleteLater` in the main thread within
            // this round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QStringList now = shortPools(kinds);
            idle = now == missing ? idle + 1 : 0;
            missing = now;
        }
        return missing.isEmpty();
    }

    // Returns once what the engine and the sources had queued has run, twice
    // over: a cell on its way back upstream is then in its pool.
    void settle() const
    {
        // Engine first, then sources. A return the engine queues toward a source in one pass is
        // run by the sources call that follows it.
        for (int i = 0; i < 2; ++i) {
            Flow::runIn(engines.data(), [] {});
            Flow::runIn(sources.data(), [] {});
        }
    }

    void setHolding(bool hold)
    {
        // Each sink's `returnCells` is set inside that sink's thread. `false` makes it keep
        // arriving cells and record them.
        for (const Ptr<HoldingSink> &sink : qAsConst(sinks))
            Flow::runIn(sink.data(), [&] { sink->returnCells = !hold; });
    }

    int held(const Ptr<HoldingSink> &sink) const
    {
        int n = 0;
        // `held` is read inside the sink's thread.
        Flow::runIn(sink.data(), [&] { n = sink->held.size(); });
        return n;
    }

    bool everySinkHolds() const
    {
        // True when there are no sinks, so `pump` on this condition then ends at once without
        // feeding.
        for (const Ptr<HoldingSink> &sink : sinks) {
            if (held(sink) == 0)
                return false;
        }
        return true;
    }

    bool everySinkReceived(int count) const
    {
        // Also true with no sinks. The test therefore waits separately on the source's returned
        // count when `sinks` is empty.
        for (const Ptr<HoldingSink> &sink : sinks) {
            if (sink->receivedCount() < count)
                return false;
        }
        return true;
    }

    // Feeds a round at a time until `done`, within a generous bound.
    bool pump(const std::function<void(RowGraph &)> &feed, const std::function<bool()> &done)
    {
        // `done` is checked before each feed, so nothing is fed if it already holds. Each round
        // feeds once and then waits up to 20 ms. After 30 seconds it returns false, which the
        // callers verify.
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            feed(*this);
            (void)QTest::qWaitFor(done, 20);
        }
        return true;
    }

    void release()
    {
        // Every reference is dropped, links included, since each Link holds two valve pointers.
        // Both factories go last, after every resource made in them.
        engine.reset();
        sinks.clear();
        records.clear();
        feeders.clear();
        links.clear();
        sources.reset();
        engines.reset();
    }

    // Owned by the test function; it outlives this graph's use.
    Flow::GraphFixture *graph;
    const bool forwards; // the engine passes cells on
    Ptr<Factory> sources;
    Ptr<Factory> engines;
    Ptr<Engine> engine;
    QList<Ptr<RecordEngine>> records;
    QList<ResourcePtr> feeders;
    QList<Ptr<HoldingSink>> sinks;
    QList<Link> links;
    // The last sequence number handed out by `send`, shared across sources.
    int sequence = 0;
};

// The classes of the resources still alive; none once a graph has gone.
QStringList liveResources()
{
    // Lists every resource still tracked. This relies on `initTestCase` having enabled tracking
    // before any resource was made.
    QStringList classes;
    for (const Resource *resource : Resource::allResources())
        classes << QString::fromLatin1(resource->metaObject()->className());
    return classes;
}

// MessagePack bytes of a tree made by `build`.
QByteArray packed(const std::function<Serialization::Node *(Serialization::NodePool *)> &build)
{
    // The tree is released before the local pool goes out of scope. `finish` runs before the bytes
    // are taken.
    Serialization::NodePool pool;
    Serialization::Node *tree = build(&pool);
    ByteArrayWriteBuffer buffer;
    Serialization::MsgPackSerializer(buffer).serialize(tree);
    buffer.finish();
    tree->release();
    return buffer.bytes();
}

// Built once on first use and shared by every row.
const QByteArray &definitionBytes()
{
    static const QByteArray bytes = packed(
            [](Serialization::NodePool *pool) { return TrackingMessages::definition(pool, 3); });
    return bytes;
}

const QByteArray &trackingBytes()
{
    static const QByteArray bytes = packed(
            [](Serialization::NodePool *pool) { return TrackingMessages::tracking(pool, 3); });
    return bytes;
}

// Copies at most the cell's capacity and sets `size` to what was copied. For example,
// `bytesOf("frame")` into a 128-byte cell writes 5 bytes and sets size 5. The bytes are captured
// by value, so the callback keeps its own copy.
std::function<void(Cell *)> bytesOf(const QByteArray &bytes)
{
    return [bytes](Cell *cell) {
        const int n = qMin(bytes.size(), cell->capacity);
        std::memcpy(cell->data, bytes.constData(), size_t(n));
        cell->size = n;
    };
}

// Three joints, each the child of the one before. Joint 0 gets parent -1, joint 1 gets parent 0,
// and joint 2 gets parent 1. The cell must hold at least three records.
void fillModels(Cell *cell)
{
    auto *records = static_cast<JointModel *>(cell->data);
    for (int i = 0; i < 3; ++i) {
        records[i].id = i;
        records[i].parent = i - 1;
        records[i].name = QByteArray("joint") + QByteArray::number(i);
    }
    cell->size = 3;
}

// Positions follow the cell's sequence, so successive cells differ. At sequence 5, joint 1 gets
// (6, 7, 8).
void fillPoses(Cell *cell)
{
    auto *records = static_cast<JointPose *>(cell->data);
    for (int i = 0; i < 3; ++i) {
        records[i].cluster = 1;
        records[i].id = i;
        for (int k = 0; k < 3; ++k)
            records[i].pos[k] = cell->sequence + i + k;
    }
    cell->size = 3;
}

// A single valid camera whose first position coordinate is the cell's sequence. Its derived
// quantities are updated after the position is set.
void fillCamera(Cell *cell)
{
    auto *records = static_cast<CameraParameters *>(cell->data);
    records[0].valid = 1;
    records[0].setPosition(cell->sequence, 1, 2);
    records[0].updateImageQuantities();
    cell->size = 1;
}

// Fills the whole capacity with bytes wrapping modulo 256. At sequence 3, byte i is 3 + i, so byte
// 253 is 0.
void fillFrame(Cell *cell)
{
    auto *bytes = static_cast<unsigned char *>(cell->data);
    for (int i = 0; i < cell->capacity; ++i)
        bytes[i] = static_cast<unsigned char>(cell->sequence + i);
    cell->size = cell->capacity;
}

EngineCase::Out out(const QString &name, int cells, Reader reader)
{
    return { name, cells, std::move(reader) };
}

// The `true` in the second field marks an outlet, unlike the sink's inlet spec.
ValveSpec outletSpec(const QString &name, RecordKind kind, int capacity)
{
    return { name, true, kind, capacity, QString() };
}

// A tracking engine made by the program's maker of engines.
std::function<Engine *(const QString &, const Ptr<Factory> &)> tracking(const QString &className)
{
    // The class name is captured by value, so the factory outlives the caller's string.
    return [className](const QString &name, const Ptr<Factory> &factory) {
        return makeTrackingEngine(className, name, factory);
    };
}

// An engine the program makes by its class, or a video engine.
template<class T>
std::function<Engine *(const QString &, const Ptr<Factory> &)> made()
{
    return [](const QString &name, const Ptr<Factory> &factory) { return new T(name, factory); };
}

// Bytes from a record source, made into trees by a MessagePack deserializer,
// into the engine's inlet `inlet`.
void treesInto(RowGraph &b, const QString &inlet)
{
    // The byte source has capacity 0. The deserializer brings 4 cells on its inlet "int" and
    // offers 4 on "out" into the row's engine.
    const auto bytes = b.source({ outletSpec("bytes", RecordKind::Bytes, 0) });
    const auto trees = b.upstreamEngine<Engine>(QStringLiteral("MsgPackDeserializerEngine"));
    b.link(bytes->outlet("bytes"), 0, trees->inlet("int"), 4, Link::Upstream);
    b.linkIn(trees->outlet("out"), 4, inlet, 0);
}

// Sends a definition and then a tracking message each round. A send that finds no free cell is
// skipped silently.
void feedTrackingBytes(RowGraph &b)
{
    b.send(0, "bytes", bytesOf(definitionBytes()));
    b.send(0, "bytes", bytesOf(trackingBytes()));
}

QMap<QString, EngineCase> engineCases()
{
    // Rebuilt by the data function and again for each row, so every build picks a port and makes a
    // socket anew.
    QMap<QString, EngineCase> cases;
    const ValveSpec poses = outletSpec("pose", RecordKind::Pose, JointPose::cellCapacity);
    const ValveSpec models = outletSpec("model", RecordKind::Model, JointModel::cellCapacity);
    const ValveSpec cameras = outletSpec("cameras", RecordKind::Camera, 4);

    // Datagrams from a loopback socket of the test's thread, to a port free
    // for this row.
    const quint16 port = freeLoopbackPort();
    // The socket is shared by every copy of the case, and the feed lambda keeps it alive for as
    // long as the case exists.
    const auto datagrams = std::make_shared<QUdpSocket>();
    cases["UDP_ReceiverEngine"]
            = { tracking("UDP_ReceiverEngine"),
                { { "port", int(port) } },
                nullptr,
                { out("out", 4, readBytes) },
                [port, datagrams](RowGraph &) {
                    // Sent from the test's thread, one datagram per round, to the port the
                    // engine's knob was set to.
                    datagrams->writeDatagram("datagram", QHostAddress::LocalHost, port);
                } };
    cases["MsgPackDeserializerEngine"]
            = { tracking("MsgPackDeserializerEngine"),
                {},
                [](RowGraph &b) {
                    // The source offers no cells; the engine's inlet brings 4.
                    b.source({ outletSpec("bytes", RecordKind::Bytes, 0) });
                    b.linkIn(b.records[0]->outlet("bytes"), 0, "int", 4);
                },
                { out("out", 4, readTree) },
                feedTrackingBytes };
    cases["OrvantoDeserializerEngine"] = { tracking("OrvantoDeserializerEngine"),
                                           {},
                                           [](RowGraph &b) { treesInto(b, "in"); },
                                           { out("model", 4, readRecords<JointModel>),
                                             out("pose", 4, readRecords<JointPose>) },
                                           feedTrackingBytes };
    // The reader's directory knob is set to the SAMPLES path given at build time.
    cases["MoCapFileReaderEngine"]
            = { tracking("MoCapFileReaderEngine"),
                { { "dir", QStringLiteral(SAMPLES) } },
                nullptr,
                { out("model", 4, readRecords<JointModel>),
                  out("pose", 4, readRecords<JointPose>) },
                [](RowGraph &b) {
                    // In the engine's thread, its first timer is stopped and `readData` is called
                    // directly. Reading then happens only when the test feeds.
                    Flow::runIn(b.engine.data(), [&] {
                        b.engine->findChild<QTimer *>()->stop();
                        QMetaObject::invokeMethod(b.engine.data(), "readData");
                    });
                } };
    // Four outlet-side cells from the pose source into inlet "in".
    const auto posesIn = [poses](RowGraph &b) {
        b.source({ poses });
        b.linkIn(b.records[0]->outlet("pose"), 4, "in", 0);
    };
    const auto feedPoses = [](RowGraph &b) { b.send(0, "pose", fillPoses); };
    // A forwarding engine passes on cells it received, so its sink link has 0 cells. Its pool is
    // expected to be 0 once settled.
    cases["RelocatorEngine"] = { tracking("RelocatorEngine"),
                                 {},
                                 posesIn,
                                 { out("out", 0, readRecords<JointPose>) },
                                 feedPoses,
                                 true };
    cases["ScatterEngine"] = { tracking("ScatterEngine"),
                               {},
                               posesIn,
                               { out("out 1", 0, readRecords<JointPose>) },
                               feedPoses,
                               true };
    // Chains of engines that pass cells on, as the program links them.
    const auto through = [](RowGraph &b, const ResourcePtr &feeder, const Ptr<Valve> &from,
                            int cells, const QString &inlet) {
        b.link(from, cells, Ptr<Engine>(feeder)->inlet(inlet), 0, Link::Upstream);
    };
    const EngineCase::Out twoConsumers[]
            = { out("out 1", 0, readRecords<JointPose>), out("out 2", 0, readRecords<JointPose>) };
    cases["chain: relocator, relocator, ScatterEngine"]
            = { tracking("ScatterEngine"),
                {},
                [poses, through](RowGraph &b) {
                    b.source({ poses });
                    const auto first = b.upstreamEngine<Engine>(QStringLiteral("RelocatorEngine"));
                    const auto second = b.upstreamEngine<Engine>(QStringLiteral("RelocatorEngine"));
                    // The source's pose pool of 6 feeds the first relocator. Cells pass through
                    // both relocators to the scatter engine.
                    through(b, first, b.records[0]->outlet("pose"), 6, "in");
                    through(b, second, first->outlet("out"), 0, "in");
                    // The link just added runs from a relocator's outlet, whose free cells come
                    // and go, so its pool is not checked.
                    b.links.last().pool = -1;
                    b.linkIn(second->outlet("out"), 0, "in", 0);
                    b.links.last().pool = -1;
                },
                { twoConsumers[0], twoConsumers[1] },
                feedPoses,
                true };
    // A scatter engine feeds the row's scatter engine through its "out 1"; that link's pool is
    // likewise unchecked.
    cases["chain: scatter, ScatterEngine"]
            = { tracking("ScatterEngine"),
                {},
                [poses, through](RowGraph &b) {
                    b.source({ poses });
                    const auto first = b.upstreamEngine<Engine>(QStringLiteral("ScatterEngine"));
                    through(b, first, b.records[0]->outlet("pose"), 6, "in");
                    b.linkIn(first->outlet("out 1"), 0, "in", 0);
                    b.links.last().pool = -1;
                },
                { twoConsumers[0] },
                feedPoses,
                true };
    // Two model cells and four pose cells from one source, into the engine's inlets of the same
    // names.
    const auto modelsAndPoses = [models, poses](RowGraph &b) {
        b.source({ models, poses });
        b.linkIn(b.records[0]->outlet("model"), 2, "model", 0);
        b.linkIn(b.records[0]->outlet("pose"), 4, "pose", 0);
    };
    const auto feedModelsAndPoses = [](RowGraph &b) {
        b.send(0, "model", fillModels);
        b.send(0, "pose", fillPoses);
    };
    // No outlets, so only the UnlinkInlet and RemoveEngine rows exist for this engine and the next
    // one.
    cases["MoCapFileWriterEngine"]
            = { made<MoCapFileWriterEngine>(), {}, modelsAndPoses, {}, feedModelsAndPoses };
    cases["OrvantoViewerEngine"]
            = { made<OrvantoViewerEngine>(), {}, modelsAndPoses, {}, feedModelsAndPoses };
    cases["OrvantoSerializerEngine"] = { tracking("OrvantoSerializerEngine"),
                                         {},
                                         modelsAndPoses,
                                         { out("out", 4, readTree) },
                                         feedModelsAndPoses };
    cases["MsgPackSerializerEngine"] = { tracking("MsgPackSerializerEngine"),
                                         {},
                                         [](RowGraph &b) { treesInto(b, "int"); },
                                         { out("out", 4, readBytes) },
                                         feedTrackingBytes };
    // A 64-byte source whose cells carry the word "datagram".
    cases["UDP_SenderEngine"] = { tracking("UDP_SenderEngine"),
                                  {},
                                  [](RowGraph &b) {
                                      b.source({ outletSpec("bytes", RecordKind::Bytes, 64) });
                                      b.linkIn(b.records[0]->outlet("bytes"), 4, "in", 0);
                                  },
                                  {},
                                  [](RowGraph &b) { b.send(0, "bytes", bytesOf("datagram")); } };
    // The knob "joint1" is set to 1 before linking.
    cases["JointSelectorEngine"] = { tracking("JointSelectorEngine"),
                                     { { "joint1", 1 } },
                                     modelsAndPoses,
                                     { out("param", 4, readRecords<CameraParameters>) },
                                     feedModelsAndPoses };
    const auto camerasIn = [cameras](RowGraph &b) {
        b.source({ cameras });
        b.linkIn(b.records[0]->outlet("cameras"), 4, "in", 0);
    };
    const auto feedCameras = [](RowGraph &b) { b.send(0, "cameras", fillCamera); };
    // Camera parameters from one source, one record per cell.
    cases["PublicTrackingSenderEngine"]
            = { tracking("PublicTrackingSenderEngine"), {}, camerasIn, {}, feedCameras };
    cases["FreeD_SenderEngine"]
            = { tracking("FreeD_SenderEngine"), {}, camerasIn, {}, feedCameras };
    const auto bytesIn = [](RowGraph &b) {
        b.source({ outletSpec("bytes", RecordKind::Bytes, 128) });
        b.linkIn(b.records[0]->outlet("bytes"), 4, "in", 0);
    };
    cases["PublicTrackingReceiverEngine"] = {
        made<PublicTrackingReceiverEngine>(),
        {},
        bytesIn,
        { out("out", 4, readRecords<CameraParameters>) },
        [](RowGraph &b) {
            // The prefix is built with an explicit length of 8, so its embedded zero byte is kept.
            // A trailing zero byte follows the text.
            b.send(0, "bytes",
                   bytesOf(QByteArray("KPZ01\0PA", 8) + "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7" + '\0'));
        }
    };
    cases["TriggerSenderEngine"] = { made<TriggerSenderEngine>(),
                                     {},
                                     bytesIn,
                                     { out("out", 4, readBytes) },
                                     [](RowGraph &b) { b.send(0, "bytes", bytesOf("frame")); } };
    // Poses and triggers stamped now: the interpolator samples the recent past.
    cases["PoseInterpolatorEngine"]
            = { made<PoseInterpolatorEngine>(),
                {},
                [poses](RowGraph &b) {
                    b.source({ poses, outletSpec("trigger", RecordKind::Bytes, 8) });
                    b.linkIn(b.records[0]->outlet("pose"), 4, "pose in", 0);
                    b.linkIn(b.records[0]->outlet("trigger"), 4, "trigger in", 0);
                },
                { out("pose out", 4, readRecords<JointPose>) },
                [](RowGraph &b) {
                    // Both cells get the engine timer's current time in place of the sequence
                    // number that `send` put in.
                    const qint64 now = b.engine->timer->now();
                    b.send(0, "pose", [now](Cell *cell) {
                        fillPoses(cell);
                        cell->timestamp = now;
                    });
                    // The trigger carries no payload, only its timestamp.
                    b.send(0, "trigger", [now](Cell *cell) { cell->timestamp = now; });
                } };

    // The outlet's capacity is the layout's "size" value, and the whole layout is set as the
    // outlet's properties before linking.
    const auto framesIn = [](const QVariantMap &layout) {
        return [layout](RowGraph &b) {
            b.source({ outletSpec("frames", RecordKind::Bytes, layout.value("size").toInt()) });
            b.records[0]->outlet("frames")->properties = layout;
            b.linkIn(b.records[0]->outlet("frames"), 4, "in", 0);
        };
    };
    const auto feedFrames = [](RowGraph &b) { b.send(0, "frames", fillFrame); };
    // The output format is set to YUYV; the sink's link brings 2 outlet cells.
    cases["ImageConverterEngine"] = { made<ImageConverterEngine>(),
                                      { { "outputFormat", int(PixelFormat::YUYV) } },
                                      framesIn(frameProperties(4, 2, "RGB", 3, 12, 24)),
                                      { out("out", 2, readBytes) },
                                      feedFrames };
    cases["DeinterlacerEngine"] = { made<DeinterlacerEngine>(),
                                    {},
                                    framesIn(frameProperties(8, 4, "YUYV", 2, 16, 64, true)),
                                    { out("out", 4, readBytes) },
                                    feedFrames };
    // A painter in the sources' thread takes frames from a pool of 6 and passes its images on to
    // the row's scatter engine.
    cases["chain: painter, ScatterEngine"]
            = { tracking("ScatterEngine"),
                {},
                [through](RowGraph &b) {
                    b.source({ outletSpec("frames", RecordKind::Bytes, 128) });
                    b.records[0]->outlet("frames")->properties
                            = frameProperties(8, 4, "BGRX", 4, 32, 128);
                    const auto painter = b.feeder<Engine>([&] {
                        return new PainterEngine(QStringLiteral("painter"), b.sources);
                    });
                    through(b, painter, b.records[0]->outlet("frames"), 6, "image in");
                    b.linkIn(painter->outlet("image out"), 0, "in", 0);
                    // The painter's outlet passes cells on, so its pool is left unchecked.
                    b.links.last().pool = -1;
                },
                { out("out 1", 0, readBytes) },
                [](RowGraph &b) { b.send(0, "frames", fillFrame); },
                true };
    // The knob "maxWait" is set to 0 before linking.
    cases["PainterEngine"] = { made<PainterEngine>(),
                               { { "maxWait", 0 } },
                               [](RowGraph &b) {
                                   const QVariantMap layout
                                           = frameProperties(8, 4, "BGRX", 4, 32, 128);
                                   b.source({ outletSpec("frames", RecordKind::Bytes, 128),
                                              outletSpec("lists", RecordKind::Items, 40) });
                                   b.records[0]->outlet("frames")->properties = layout;
                                   b.linkIn(b.records[0]->outlet("frames"), 4, "image in", 0);
                                   // Lists in cells the painter makes: the source lets go
                                   // of them after the painter's removal.
                                   b.linkIn(b.records[0]->outlet("lists"), 0, "command in 0", 4);
                               },
                               { out("image out", 2, readBytes) },
                               [](RowGraph &b) {
                                   // Writes five items: a move to (1, 1), a point plot and an end
                                   // marker. It then raises the cell's sequence by one. With the
                                   // counter at 4, `send` gives the list 5 and this sets it to 6,
                                   // and the frame sent next also gets 6, so list and frame share
                                   // a sequence.
                                   b.send(0, "lists", [](Cell *cell) {
                                       auto *items = static_cast<QVariant *>(cell->data);
                                       const QVariantList list{ int(PainterCommand::MoveTo), 1.0,
                                                                1.0, int(PainterCommand::PlotPoint),
                                                                int(PainterCommand::End) };
                                       for (int i = 0; i < list.size(); ++i)
                                           items[i] = list.at(i);
                                       cell->size = list.size();
                                       cell->sequence = cell->timestamp = cell->sequence + 1;
                                   });
                                   b.send(0, "frames", fillFrame);
                               },
                               true };
    cases["OrvantoPainterEngine"] = {
        made<OrvantoPainterEngine>(),
        {},
        [models, poses, cameras](RowGraph &b) {
            // Models, poses and cameras come in cells brought by the engine's inlets (2, 4 and 2).
            // Triggers use two cells from the source's side.
            b.source({ models, poses, cameras, outletSpec("trigger", RecordKind::Bytes, 8) });
            b.linkIn(b.records[0]->outlet("model"), 0, "model", 2);
            b.linkIn(b.records[0]->outlet("pose"), 0, "pose", 4);
            b.linkIn(b.records[0]->outlet("cameras"), 0, "cam param in", 2);
            b.linkIn(b.records[0]->outlet("trigger"), 2, "trigger", 0);
        },
        { out("painter out", 2, readItems) },
        [](RowGraph &b) {
            b.send(0, "model", fillModels);
            b.send(0, "pose", fillPoses);
            b.send(0, "cameras", fillCamera);
            // The trigger cell is sent as it is, with only the sequence and timestamp set by
            // `send`.
            b.send(0, "trigger", [](Cell *) {});
        }
    };
    return cases;
}

} // namespace

// Lets Step be a column type for `addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(Step)

class tst_EngineLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stepWhileCellsAreHeld_data();
    void stepWhileCellsAreHeld();
};

void tst_EngineLifecycle::initTestCase()
{
    // Enabled before any resource exists, so the final `liveResources` check sees every resource
    // the rows make. The packed messages are built once here and checked to be non-empty.
    Resource::enableTracking(true);
    QVERIFY(!definitionBytes().isEmpty() && !trackingBytes().isEmpty());
}

void tst_EngineLifecycle::stepWhileCellsAreHeld_data()
{
    QTest::addColumn<QString>("engineClass");
    QTest::addColumn<Step>("step");
    const QMap<QString, EngineCase> cases = engineCases();
    // Indexed by Step values, in enum order.
    const char *const stepNames[] = { "unlink outlet", "unlink inlet", "remove engine",
                                      "remove consumer", "relink consumer" };
    // Rows are named "class, step". Engines without outlets keep only UnlinkInlet and
    // RemoveEngine. Those without upstream lose UnlinkInlet. Only forwarding engines get
    // RelinkConsumer. For example, UDP_ReceiverEngine gets UnlinkOutlet, RemoveEngine and
    // RemoveConsumer.
    for (auto c = cases.cbegin(); c != cases.cend(); ++c) {
        const bool outlets = !c->outlets.isEmpty();
        const bool inlets = bool(c->upstream);
        for (Step step :
             { UnlinkOutlet, UnlinkInlet, RemoveEngine, RemoveConsumer, RelinkConsumer }) {
            if (!outlets && step != UnlinkInlet && step != RemoveEngine)
                continue;
            if (!inlets && step == UnlinkInlet)
                continue;
            if (!c->forwards && step == RelinkConsumer)
                continue;
            QTest::addRow("%s, %s", qPrintable(c.key()), stepNames[step]) << c.key() << step;
        }
    }
}

void tst_EngineLifecycle::stepWhileCellsAreHeld()
{
    QFETCH(QString, engineClass);
    QFETCH(Step, step);
    const EngineCase c = engineCases().value(engineClass);
    // Made outside the graph's scope, so the counts at the end include messages from teardown.
    Flow::MessageLog log;
    {
        Flow::GraphFixture graph;
        std::unique_ptr<RowGraph> b(new RowGraph(&graph, c));
        // A failed QVERIFY inside the constructor only returns from `link`. This check stops the
        // row there.
        if (QTest::currentTestFailed())
            return;
        // The pools of the sources: an engine may keep its own free cells
        // off its outlet's queue.
        const QList<Link::Kind> sourcePools{ Link::Upstream, Link::IntoEngine };

        // Cells flow and come back.
        QVERIFY(b->pump(c.feed, [&] { return b->everySinkReceived(2); }));
        // With no sinks, the previous wait ended at once, so the test waits until the source has
        // had two cells back.
        if (b->sinks.isEmpty())
            QVERIFY(b->pump(c.feed, [&] { return b->records[0]->returnedCount() >= 2; }));
        QVERIFY2(b->poolsBack(sourcePools), qPrintable(b->shortPools(sourcePools).join("; ")));

        // Some stay downstream.
        b->setHolding(true);
        QVERIFY(b->pump(c.feed, [&] { return b->everySinkHolds(); }));

        // Upstream pools are always checked afterwards. IntoEngine pools are added only for steps
        // that leave the engine and its inlet links in place.
        QList<Link::Kind> standing{ Link::Upstream };
        switch (step) {
        case UnlinkOutlet:
            for (const Link &l : qAsConst(b->links)) {
                if (l.kind == Link::OutOfEngine)
                    l.outlet->unlink();
            }
            standing << Link::IntoEngine;
            break;
        case UnlinkInlet:
            for (const Link &l : qAsConst(b->links)) {
                if (l.kind == Link::IntoEngine)
                    l.inlet->unlink();
            }
            break;
        case RemoveEngine:
            // Runs in the engine's thread while the sinks still hold cells from its outlets.
            Flow::runIn(b->engine.data(), [&] { b->engine->remove(); });
            break;
        case RemoveConsumer:
            for (const Ptr<HoldingSink> &sink : qAsConst(b->sinks))
                Flow::runIn(sink.data(), [&] { sink->remove(); });
            standing << Link::IntoEngine;
            break;
        case RelinkConsumer: {
            // Each holder's outlet serves a new consumer, to which cells flow
            // while the old one still holds its own.
            const QList<Link> ended = b->links;
            QList<Ptr<HoldingSink>> fresh;
            int n = 0;
            for (const Link &l : ended) {
                if (l.kind != Link::OutOfEngine)
                    continue;
                l.outlet->unlink();
                // Outlet links were recorded in the order of `c.outlets`, so `n` pairs each link
                // with its Out entry. The old sinks stay in `sinks`, still holding.
                fresh << b->addSink(l.outlet, c.outlets.at(n++), QStringLiteral("new sink "));
            }
            QVERIFY(b->pump(c.feed, [&] {
                for (const Ptr<HoldingSink> &sink : qAsConst(fresh)) {
                    if (sink->receivedCount() < 2)
                        return false;
                }
                return true;
            }));
            standing << Link::IntoEngine;
            break;
        }
        }
        // Upstream goes on: a cell given back while still held is refilled.
        for (int round = 0; round < 6; ++round) {
            b->settle();
            c.feed(*b);
        }
        b->settle();

        // Every sink is checked, including removed and replaced ones. No held byte may have
        // changed since it arrived.
        for (const Ptr<HoldingSink> &sink : qAsConst(b->sinks)) {
            int changed = -1;
            Flow::runIn(sink.data(), [&] { changed = sink->readAndLetGo(); });
            QCOMPARE(changed, 0);
        }
        // Lets the cells just sent back reach their outlets' pools before they are checked.
        b->settle();
        QVERIFY2(b->poolsBack(standing), qPrintable(b->shortPools(standing).join("; ")));
        // Forwarding engines are also required to stop all their timers and to log no warning or
        // critical message.
        if (c.forwards) {
            QVERIFY2(b->runningTimers().isEmpty(), qPrintable(b->runningTimers().join(", ")));
            QVERIFY2(log.count(QtCriticalMsg, QString()) + log.count(QtWarningMsg, QString()) == 0,
                     qPrintable(log.lines().join('\n')));
        }

        // Every reference this test holds is dropped before the fixture tears the graph down.
        b->release();
        QVERIFY(graph.tearDown());
    }
    // Once the fixture's scope has ended, every tracked resource must be gone within 20 seconds.
    // Otherwise the classes of those still alive are listed.
    QVERIFY2(QTest::qWaitFor([] { return liveResources().isEmpty(); }, 20000),
             qPrintable(liveResources().join(", ")));
    // These counts are checked after teardown, so messages logged while the graph was destroyed
    // are included.
    QCOMPARE(log.count("non-zero data pointer"), 0);
    QCOMPARE(log.count("Trying to send a cell from unlinked valve"), 0);
}

QTEST_MAIN(tst_EngineLifecycle)
#include "tst_enginelifecycle.moc"
