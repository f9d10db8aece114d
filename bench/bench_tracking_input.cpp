// Datagrams per second and heap allocations per datagram through the
// receiving chain (UDP receiver -> MsgPack deserializer -> object-tracking
// reader -> a counting sink, on a factory thread) against a plain recv loop
// decoding each datagram with msgpack-c++ into the same records, both fed
// over loopback in the same run. The sender keeps a bounded number of
// datagrams in flight, so neither side drops any and both are measured at
// the rate they can take. Prints the median of three rounds and the ratio.
#include "Cell.h"
#include "FlowFixture.h"
#include "HeapCount.h"
#include "Inlet.h"
#include "JointPose.h"
#include "Knob.h"
#include "MsgPackDeserializerEngine.h"
#include "Node.h"
#include "NodePool.h"
#include "ObjectTrackingProtocol.h"
#include "OrvantoDeserializerEngine.h"
#include "Panel.h"
#include "Timing.h"
#include "TrackingMessages.h"
#include "TreeText.h"
#include "UDP_ReceiverEngine.h"

#include <QCoreApplication>
#include <QUdpSocket>

#include <msgpack.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace Media;
namespace P = ObjectTrackingProtocol;

namespace {

constexpr int Joints = 64;
constexpr int Datagrams = 100000;
constexpr int WarmUp = 2000;
constexpr int Window = 24; // datagrams in flight, below every cell count
constexpr int Cells = 64;
constexpr int Rounds = 3;

// Counted by the sink or the baseline thread and read by the sender; it is never reset, so
// sendPaced measures from a snapshot.
std::atomic<long> consumed{ 0 };

} // namespace

namespace Media {

// Counts the cells that reach it and sends them straight back.
class CountingSink : public Engine
{
    Q_OBJECT
public:
    // The model and pose inlets take the reader's two outlets.
    CountingSink(const QString &name, ResourcePtr factory)
        : Engine(name, factory)
    {
        new Inlet(QStringLiteral("model"));
        new Inlet(QStringLiteral("pose"));
        announce();
    }

protected:
    // Drains every queued cell; only a cell of Joints poses whose last id is Joints − 1 counts,
    // and every cell, counted or not, goes straight back so the reader's pool refills.
    void cellReceived(Valve *valve) override
    {
        while (valve->cells.count() > 0) {
            ResourcePtr handle;
            valve->cells.popFront(handle);
            const Cell *cell = Valve::cellOf(handle);
            const auto *poses = static_cast<const JointPose *>(cell->data);
            if (cell->size == Joints && poses[Joints - 1].id == Joints - 1)
                consumed.fetch_add(1, std::memory_order_release);
            valve->send(handle);
        }
    }
};

} // namespace Media

MEDIA_DECLARE_PTR(CountingSink)

namespace {

struct Result
{
    double rate = 0; // datagrams per second
    double allocations = 0; // per datagram
};

// The median of each figure over the rounds.
Result medianOf(const std::vector<Result> &rounds)
{
    // Rate and allocations get separate medians, so they may come from different rounds.
    std::vector<double> rates, allocations;
    for (const Result &round : rounds) {
        rates.push_back(round.rate);
        allocations.push_back(round.allocations);
    }
    return { Timing::median(rates), Timing::median(allocations) };
}

// The 64-joint tracking message as bytes, built once in main and sent unchanged to both sides.
QByteArray trackingMessage()
{
    Serialization::NodePool pool;
    Serialization::Node *tree = TrackingMessages::tracking(&pool, Joints);
    const QByteArray bytes = TreeText::encode(tree);
    tree->release();
    return bytes;
}

// Whether a wait that began at `startNs` went on past two seconds.
bool stalled(double startNs)
{
    return Timing::secondsSince(startNs) > 2;
}

// Sends count datagrams to port with at most Window of them not yet
// consumed; false when the consumer stalls (a datagram was lost).
bool sendPaced(int fd, quint16 port, const QByteArray &bytes, long count)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // consumed keeps growing across calls, so progress is taken relative to this snapshot.
    const long start = consumed.load(std::memory_order_acquire);
    for (long sent = 0; sent < count; ++sent) {
        // The clock restarts for each datagram, so two seconds limits one wait, not the whole run.
        const double waitNs = Timing::nowNs();
        // In flight means sent minus consumed since start: after 30 sent and 6 consumed there are
        // 24, so the loop waits. A lost datagram is never consumed, so the count stays up and the
        // timeout ends the run.
        while (sent - (consumed.load(std::memory_order_acquire) - start) >= Window) {
            if (stalled(waitNs)) {
                std::fprintf(stderr, "stalled after %ld sent, %ld consumed\n", sent,
                             consumed.load() - start);
                return false;
            }
            std::this_thread::yield();
        }
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // After the last send, waits until every datagram is consumed, so timing ends with the last
    // one processed.
    const double waitNs = Timing::nowNs();
    while (consumed.load(std::memory_order_acquire) - start < count) {
        if (stalled(waitNs))
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Warms up, then measures Datagrams.
bool measure(int fd, quint16 port, const QByteArray &bytes, Result *result)
{
    // The warm-up is neither timed nor counted.
    if (!sendPaced(fd, port, bytes, WarmUp))
        return false;
    const long long allocations = HeapCount::allocations();
    const double startNs = Timing::nowNs();
    if (!sendPaced(fd, port, bytes, Datagrams))
        return false;
    // For example, 100,000 datagrams in 0.5 s give a rate of 200,000/s.
    result->rate = Datagrams / Timing::secondsSince(startNs);
    result->allocations = double(HeapCount::allocations() - allocations) / Datagrams;
    return true;
}

// The handles go before the graph is torn down.
bool measureChain(Flow::GraphFixture *graph, int fd, const QByteArray &bytes, Result *result)
{
    Flow::GraphFixture &g = *graph;
    // All four engines run on one worker thread, apart from this one, which sends.
    const Ptr<Factory> worker = g.startWorker(QStringLiteral("engines"));
    const auto receiver = g.make<UDP_ReceiverEngine>(worker, [&] {
        return new UDP_ReceiverEngine(QStringLiteral("OrvantoReceiver"), worker);
    });
    const auto deserializer = g.make<MsgPackDeserializerEngine>(worker, [&] {
        return new MsgPackDeserializerEngine(QStringLiteral("MsgPackDeserializer"), worker);
    });
    const auto reader = g.make<OrvantoDeserializerEngine>(worker, [&] {
        return new OrvantoDeserializerEngine(QStringLiteral("OrvantoDeserializer"), worker);
    });
    const auto sink = g.make<CountingSink>(
            worker, [&] { return new CountingSink(QStringLiteral("sink"), worker); });
    Valve::link(receiver->outlet("out"), Cells, deserializer->inlet("int"), 0);
    Valve::link(deserializer->outlet("out"), Cells, reader->inlet("in"), 0);
    Valve::link(reader->outlet("model"), Cells, sink->inlet("model"), 0);
    Valve::link(reader->outlet("pose"), Cells, sink->inlet("pose"), 0);
    QUdpSocket probe;
    // Binding port 0 finds a free port, which is closed again so the receiver can take it.
    probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress);
    const quint16 port = probe.localPort();
    probe.close();
    int status = 0;
    // The knob change and the switch run on the receiver's thread; status is read there too, after
    // switchEngineOn.
    Flow::runIn(receiver.data(), [&] {
        receiver->panel->findKnob("port")->requestVariant(int(port));
        receiver->switchEngineOn();
        status = receiver->status;
    });
    // measure runs only if the receiver came on; otherwise the round fails.
    return status == EngineOn && measure(fd, port, bytes, result);
}

bool runChain(int fd, const QByteArray &bytes, Result *result)
{
    // A fresh graph per round, so every round starts with a new chain; tearDown runs even after a
    // failed measurement, and both must succeed.
    Flow::GraphFixture graph;
    const bool ok = measureChain(&graph, fd, bytes, result);
    return graph.tearDown() && ok;
}

// Linear search of a map's keys by length and bytes; nullptr for a non-map or a missing key.
const msgpack::object *find(const msgpack::object &map, const char *key)
{
    if (map.type != msgpack::type::MAP)
        return nullptr;
    const std::size_t length = std::strlen(key);
    for (uint32_t i = 0; i < map.via.map.size; ++i) {
        const msgpack::object &k = map.via.map.ptr[i].key;
        if (k.type == msgpack::type::STR && k.via.str.size == length
            && std::memcmp(k.via.str.ptr, key, length) == 0)
            return &map.via.map.ptr[i].val;
    }
    return nullptr;
}

// Any number becomes a double, with floats of both widths read from via.f64. On false the value is
// left as it was, so callers set defaults first.
bool number(const msgpack::object *o, double *value)
{
    if (!o)
        return false;
    switch (o->type) {
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
        *value = o->via.f64;
        return true;
    case msgpack::type::POSITIVE_INTEGER:
        *value = double(o->via.u64);
        return true;
    case msgpack::type::NEGATIVE_INTEGER:
        *value = double(o->via.i64);
        return true;
    default:
        return false;
    }
}

// Returns the index of the matching axis text, or current when the value is missing, not a string
// or unknown.
int axisIndex(const msgpack::object *o, int current)
{
    if (!o || o->type != msgpack::type::STR)
        return current;
    for (int i = 0; i < P::axisCount; ++i) {
        if (o->via.str.size == std::strlen(P::axisTexts[i])
            && std::memcmp(o->via.str.ptr, P::axisTexts[i], o->via.str.size) == 0)
            return i;
    }
    return current;
}

// The same records as the reader: protocol, version, counter, options,
// cluster, then id, pos (mapped and scaled), rot and length per object.
int readTracking(const msgpack::object &root, JointPose *poses)
{
    const msgpack::object *protocol = find(root, P::Key::protocol);
    // Anything but the tracking protocol string, or a different major version, yields 0 records.
    if (!protocol || protocol->type != msgpack::type::STR
        || protocol->via.str.size != std::strlen(P::trackingProtocol)
        || std::memcmp(protocol->via.str.ptr, P::trackingProtocol, protocol->via.str.size) != 0)
        return 0;
    const msgpack::object *version = find(root, P::Key::version);
    // as<uint64_t>() throws on a non-integer; runBaseline catches it, so such a datagram is simply
    // not counted.
    if (!version || version->type != msgpack::type::ARRAY || version->via.array.size < 2
        || version->via.array.ptr[0].as<uint64_t>() != P::versionMajor)
        return 0;
    int pan = P::defaultPanIndex;
    int tilt = P::defaultTiltIndex;
    double factor = 1;
    if (const msgpack::object *options = find(root, P::Key::options)) {
        pan = axisIndex(find(*options, P::Key::panAxis), pan);
        tilt = axisIndex(find(*options, P::Key::tiltAxis), tilt);
        double exp = 0;
        // lengthExp scales lengths by 10^exp: exp = −3 gives 0.001.
        if (number(find(*options, P::Key::lengthExp), &exp))
            factor = std::pow(10.0, exp);
    }
    const int p = P::axisNumber(pan);
    const int t = P::axisNumber(tilt);
    const int q = P::thirdAxisNumber(p, t);
    double cluster = 0;
    number(find(root, P::Key::cluster), &cluster);
    const msgpack::object *objects = find(root, P::Key::objects);
    if (!objects || objects->type != msgpack::type::ARRAY)
        return 0;
    // At most cellCapacity objects are read; any beyond that are dropped.
    const int n = int(std::min<uint32_t>(objects->via.array.size, JointPose::cellCapacity));
    // number is 1-based and signed: 3 picks w[2], and −2 gives −w[1].
    const auto axis = [](const double w[3], int number) {
        return number < 0 ? -w[-number - 1] : w[number - 1];
    };
    for (int i = 0; i < n; ++i) {
        const msgpack::object &object = objects->via.array.ptr[i];
        JointPose &pose = poses[i];
        double id = 0;
        number(find(object, P::Key::id), &id);
        pose.id = int(id);
        pose.cluster = int(cluster);
        const msgpack::object *pos = find(object, P::Key::pos);
        double w[3] = {};
        for (int k = 0; pos && pos->type == msgpack::type::ARRAY && k < 3; ++k) {
            number(&pos->via.array.ptr[k], &w[k]);
            // Scaled, then rounded through float.
            w[k] = float(w[k] * factor);
        }
        // pos is ordered tilt axis, third axis, pan axis.
        pose.pos[0] = axis(w, t);
        pose.pos[1] = axis(w, q);
        pose.pos[2] = axis(w, p);
        const msgpack::object *rot = find(object, P::Key::rot);
        // rot is zeroed first because number leaves missing entries untouched.
        for (int k = 0; k < 3; ++k)
            pose.rot[k] = 0;
        for (int k = 0; rot && rot->type == msgpack::type::ARRAY && k < 3; ++k)
            number(&rot->via.array.ptr[k], &pose.rot[k]);
        pose.length = 0;
        number(find(object, P::Key::length), &pose.length);
    }
    return n;
}

// A recv loop on its own thread until a datagram of 0 bytes.
bool runBaseline(int fd, const QByteArray &bytes, Result *result)
{
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(in, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::getsockname(in, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return false;
    std::thread loop([in] {
        // Static, so the receive buffer and records are not on the thread's stack.
        static char buffer[UDP_ReceiverEngine::cellCapacity];
        static JointPose poses[JointPose::cellCapacity];
        msgpack::zone zone(64 * 1024); // one chunk holds a whole message
        for (;;) {
            // recv returns 0 for the empty datagram sent after measure, which ends the loop.
            const ssize_t n = ::recv(in, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            zone.clear();
            std::size_t offset = 0;
            try {
                const msgpack::object root = msgpack::unpack(zone, buffer, size_t(n), offset);
                // Malformed datagrams are caught and not counted, which the sender then sees as a
                // stall.
                if (readTracking(root, poses) == Joints && poses[Joints - 1].id == Joints - 1)
                    consumed.fetch_add(1, std::memory_order_release);
            } catch (const std::exception &) { }
        }
    });
    // The port getsockname reported, converted back to host order.
    const bool ok = measure(fd, ntohs(local.sin_port), bytes, result);
    ::sendto(fd, "", 0, 0, reinterpret_cast<const sockaddr *>(&local), sizeof local);
    // join waits for the loop to end before the socket closes.
    loop.join();
    ::close(in);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = trackingMessage();
    // One sending socket serves both sides in every round.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<Result> chains;
    std::vector<Result> baselines;
    for (int round = 0; round < Rounds; ++round) {
        Result c;
        Result b;
        // The baseline runs first; if it fails, the chain is skipped and b.rate stays 0, so the
        // message names the baseline, otherwise the chain.
        if (!runBaseline(fd, bytes, &b) || !runChain(fd, bytes, &c)) {
            std::fprintf(stderr, "a datagram was lost (%s): no figures\n",
                         b.rate > 0 ? "chain" : "baseline");
            return 1;
        }
        std::printf("round %d: chain %.0f/s %.2f allocations each, baseline %.0f/s %.2f\n",
                    round + 1, c.rate, c.allocations, b.rate, b.allocations);
        chains.push_back(c);
        baselines.push_back(b);
    }
    ::close(fd);
    const Result chain = medianOf(chains);
    const Result baseline = medianOf(baselines);
    std::printf("\n%d-joint tracking message of %d bytes, %d datagrams per round, %d in flight, "
                "median of %d rounds\n",
                Joints, int(bytes.size()), Datagrams, Window, Rounds);
    std::printf("receiver -> MsgPack deserializer -> reader: %.0f datagrams/s, %.2f heap "
                "allocations per datagram\n",
                chain.rate, chain.allocations);
    std::printf("recv + msgpack-c++ into the same records:  %.0f datagrams/s, %.2f heap "
                "allocations per datagram\n",
                baseline.rate, baseline.allocations);
    std::printf("rate ratio chain / baseline: %.2f\n", chain.rate / baseline.rate);
    return 0;
}

#include "bench_tracking_input.moc"
