// The whole program's road on loopback: object-tracking datagrams into the
// program's receiver, FreeD datagrams out of its FreeD sender, against a
// plain UDP relay hop (receive, send on) measured by the same loop. Sends at
// a fixed rate for a few seconds a round, alternating the two, and prints
// the median p50 and p99 latencies of the rounds, their ratios and the
// datagrams lost.
//
// bench_mainroad [rounds] [seconds per round] [datagrams per second]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "MsgPackPacking.h"
#include "Timing.h"

#include <msgpack.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using MsgPackPacking::packFloat32;
using MsgPackPacking::packString;
using MsgPackPacking::packTrackingHead;

// The head's position carries the datagram's number: k millimetres on every
// axis, so whatever axes and signs the FreeD sender maps, |x| / 64 is k.
constexpr int Numbers = 100000;
// The head's coordinate is number % Numbers times this step in metres, so datagram 1234 places the
// head 1.234 m out on every axis.
constexpr double NumberStep = 0.001; // metres

// Results of one measured round: the two latency percentiles, plus how many datagrams were sent
// and how many never came back.
struct Round
{
    double p50 = 0; // microseconds
    double p99 = 0;
    long sent = 0;
    long lost = 0;
};

class Socket
{
public:
    // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname then reads
    // that port back into port.
    Socket()
        : fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address = loopback(0);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t n = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &n);
        port = ntohs(address.sin_port);
        // A 4 MiB receive buffer (4 << 20) so bursts are held while the reader is busy instead of
        // being dropped by the kernel.
        const int buffer = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    ~Socket() { ::close(fd); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void sendTo(int toPort, const char *data, size_t n) const
    {
        const sockaddr_in to = loopback(toPort);
        ::sendto(fd, data, n, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // Bytes of the next datagram, -1 when none came within timeoutMs.
    int receive(char *buffer, int size, int timeoutMs) const
    {
        // poll bounds the wait, so a caller looping on receive can recheck its stop condition at
        // least every timeoutMs.
        pollfd p{ fd, POLLIN, 0 };
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return int(::recv(fd, buffer, size_t(size), 0));
    }

    int fd;
    int port = 0;
};

// Builds the object definition: hips, spine and head with ids 0 to 2 and parent i - 1, which makes
// the chain hips (parent -1), spine, head.
std::string definitionMessage()
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packer.pack_map(3);
    packString(packer, "protocol");
    packString(packer, "Veldmark/Objects/Definition");
    packString(packer, "version");
    packer.pack_array(2);
    packer.pack_uint64(1);
    packer.pack_uint64(0);
    packString(packer, "objects");
    const char *names[] = { "hips", "spine", "head" };
    packer.pack_array(3);
    for (int i = 0; i < 3; ++i) {
        packer.pack_map(3);
        packString(packer, "id");
        packer.pack_int64(i);
        packString(packer, "name");
        packString(packer, names[i]);
        packString(packer, "parent");
        packer.pack_int64(i - 1);
    }
    return std::string(buffer.data(), buffer.size());
}

// Only object 2, the head, carries the number; hips and spine stay at fixed positions 1 and 2 on
// every axis, so only the head's coordinate changes between datagrams.
std::string trackingMessage(int number)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packTrackingHead(packer, uint64_t(number), 1, 3);
    const float v = float((number % Numbers) * NumberStep);
    for (int i = 0; i < 3; ++i) {
        packer.pack_map(2);
        packString(packer, "id");
        packer.pack_int64(i);
        packString(packer, "pos");
        packer.pack_array(3);
        for (int axis = 0; axis < 3; ++axis)
            packFloat32(buffer, i == 2 ? v : 1.0f + float(i));
    }
    return std::string(buffer.data(), buffer.size());
}

// The number a FreeD message of type 0xD1 carries in its x field, -1 when
// it is not one.
int freedNumber(const char *data, int n)
{
    // Accepts only a 29-byte datagram whose first byte is 0xD1; any other datagram, including one
    // of a different size, yields -1.
    if (n != 29 || uint8_t(data[0]) != 0xD1)
        return -1;
    // X starts after the type byte, the camera byte and three 3-byte angles: 2 + 3 * 3 = 11.
    const int at = 2 + 3 * 3;
    int32_t x = uint8_t(data[at]) << 16 | uint8_t(data[at + 1]) << 8 | uint8_t(data[at + 2]);
    // Sign-extends the 24-bit big-endian value, so 0xFFFFC0 becomes -64.
    if (x & 0x800000)
        x -= 0x1000000;
    // X counts 1/64 mm, and NumberStep * 64000 is 64, so |x| / 64 is the number in millimetres:
    // -64 gives 1.
    return int(std::lround(std::abs(x) / (NumberStep * 64000)));
}

// The counter of a relayed tracking message, -1 when it has none.
int trackingNumber(const char *data, int n)
{
    // A malformed datagram or a counter of the wrong type throws, and it is treated the same as a
    // message with no counter.
    try {
        const msgpack::object_handle handle = msgpack::unpack(data, size_t(n));
        const msgpack::object &map = handle.get();
        if (map.type != msgpack::type::MAP)
            return -1;
        for (uint32_t i = 0; i < map.via.map.size; ++i) {
            const msgpack::object_kv &kv = map.via.map.ptr[i];
            // The relay hands back the tracking datagram unchanged, so its number is read from the
            // message itself, reduced like the head coordinate.
            if (kv.key.type == msgpack::type::STR && kv.key.as<std::string>() == "counter")
                return int(kv.val.as<uint64_t>() % Numbers);
        }
    } catch (const std::exception &) { }
    return -1;
}

// Sends count datagrams to port at the given rate from a thread of its own
// and measures, on `in`, how long each took to come back as `number` reads it.
template<class Number>
Round measure(const Socket &in, int port, long count, int rate, int firstNumber, Number number)
{
    // Indexed by datagram position in the round; seen drops any datagram that arrives twice, so
    // each counts only once.
    std::vector<double> sentAtNs(static_cast<size_t>(count));
    std::vector<char> seen(static_cast<size_t>(count), 0);
    std::atomic<long> sent{ 0 };
    const std::string definition = definitionMessage();
    std::thread sender([&] {
        Socket out;
        const double startNs = Timing::nowNs();
        for (long i = 0; i < count; ++i) {
            const double dueNs = startNs + double(i) * 1e9 / rate;
            std::this_thread::sleep_for(
                    std::chrono::duration<double, std::nano>(dueNs - Timing::nowNs()));
            // The definition is resent every 100 datagrams so the receiver keeps or regains the
            // model during a round.
            if (i % 100 == 0)
                out.sendTo(port, definition.data(), definition.size());
            const std::string message = trackingMessage(firstNumber + int(i));
            // The send time is stored before the release store of sent; the reader trusts
            // sentAtNs[i] only for i below an acquire load of sent.
            sentAtNs[size_t(i)] = Timing::nowNs();
            sent.store(i + 1, std::memory_order_release);
            out.sendTo(port, message.data(), message.size());
        }
    });
    std::vector<double> latencies;
    latencies.reserve(size_t(count));
    char buffer[65536];
    // The loop runs while sends remain or before quietNs; quietNs starts 2 s out, and an arrival
    // after the last send can pull it in to 500 ms after that arrival.
    double quietNs = Timing::nowNs() + 2e9;
    while (Timing::nowNs() < quietNs || sent.load(std::memory_order_acquire) < count) {
        const int n = in.receive(buffer, sizeof buffer, 50);
        const double nowNs = Timing::nowNs();
        if (n < 0)
            continue;
        // Numbers returned here are already taken modulo Numbers, so the first number is reduced
        // the same way; a -1 from the parser, for example from a definition datagram, gives a
        // negative i and is skipped.
        const long i = long(number(buffer, n)) - firstNumber % Numbers;
        if (i < 0 || i >= sent.load(std::memory_order_acquire) || seen[size_t(i)])
            continue;
        seen[size_t(i)] = 1;
        latencies.push_back((nowNs - sentAtNs[size_t(i)]) * 1e-3);
        if (sent.load(std::memory_order_acquire) == count)
            quietNs = std::min(quietNs, nowNs + 500e6);
    }
    sender.join();
    Round round;
    round.p50 = Timing::median(latencies);
    round.p99 = Timing::percentile(latencies, 0.99);
    round.sent = count;
    // Every datagram not seen by the end of the loop counts as lost, including late ones.
    round.lost = count - long(latencies.size());
    return round;
}

// Receives on its own socket and sends each datagram on to `to`.
class Relay
{
public:
    // Members are built in declaration order: socket, then stop, then thread. The thread therefore
    // starts only once the socket and flag exist, and moving thread above them would let it use
    // them unbuilt.
    explicit Relay(int to)
        : thread([this, to] {
            char buffer[65536];
            // The 50 ms receive timeout bounds how long the destructor's join waits after stop is
            // set.
            while (!stop.load(std::memory_order_acquire)) {
                const int n = socket.receive(buffer, sizeof buffer, 50);
                if (n >= 0)
                    socket.sendTo(to, buffer, size_t(n));
            }
        })
    { }
    ~Relay()
    {
        stop.store(true, std::memory_order_release);
        thread.join();
    }

    Socket socket;

private:
    std::atomic<bool> stop{ false };
    std::thread thread;
};

// Writes a config that points the program's receiver at receiverPort and its FreeD sender at
// freedPort on loopback, taking joint1 from the head; it fails if the file cannot be fully written
// or the process does not start.
bool startProgram(QProcess *program, const QTemporaryDir &dir, int receiverPort, int freedPort)
{
    const QByteArray config
            = QStringLiteral("{ \"OrvantoReceiver\": { \"port\": %1 },\n"
                             "  \"FreeD_Sender\": { \"host\": \"127.0.0.1\", "
                             "\"port\": %2, \"cameraID\": 1 },\n"
                             "  \"jointSelectorFreeD\": { \"joint1\": \"head\" } }\n")
                      .arg(receiverPort)
                      .arg(freedPort)
                      .toUtf8();
    QFile file(dir.filePath(QStringLiteral("mainroad.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(dir.path());
    program->setStandardInputFile(QProcess::nullDevice());
    // The program's stderr reaches this terminal, while its stdout is discarded.
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->setStandardOutputFile(QProcess::nullDevice());
    program->start(QStringLiteral(ORV_PROGRAM), { QStringLiteral("--config"), file.fileName() });
    return program->waitForStarted();
}

// Sends tracking messages until the first FreeD message is back (the
// program is up and has the model), at most 30 s.
bool waitForRoad(const Socket &in, int port)
{
    const std::string definition = definitionMessage();
    const std::string message = trackingMessage(0);
    char buffer[65536];
    const double deadlineNs = Timing::nowNs() + 30e9;
    // The definition is sent on every pass so the program has the model before the tracking
    // message arrives; the 100 ms wait paces the loop.
    while (Timing::nowNs() < deadlineNs) {
        in.sendTo(port, definition.data(), definition.size());
        in.sendTo(port, message.data(), message.size());
        const int n = in.receive(buffer, sizeof buffer, 100);
        if (n > 0 && freedNumber(buffer, n) >= 0)
            return true;
    }
    return false;
}

// Returns a port that was free when probed; the socket closes on return so the program can bind
// it.
int freePort()
{
    Socket probe;
    return probe.port;
}

void printRound(const char *what, int r, const Round &round)
{
    std::printf("round %d %-8s p50 %8.1f us  p99 %8.1f us  lost %ld of %ld\n", r, what, round.p50,
                round.p99, round.lost, round.sent);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Each argument is clamped to at least 1; the defaults are 5 rounds of 3 s at 1000/s, which
    // gives 3000 datagrams a round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int rate = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
    const long count = long(seconds) * rate;

    QTemporaryDir dir;
    Socket freedIn;
    const int receiverPort = freePort();
    QProcess program;
    if (!dir.isValid() || !startProgram(&program, dir, receiverPort, freedIn.port)
        || !waitForRoad(freedIn, receiverPort)) {
        std::fprintf(stderr, "the program did not start its road\n");
        return 1;
    }
    Socket relayedIn;
    Relay relay(relayedIn.port);

    std::vector<double> p50s[2], p99s[2];
    long lost[2] = { 0, 0 }, sent[2] = { 0, 0 };
    int first = 1;
    for (int r = 0; r < rounds; ++r) {
        const Round hop = measure(relayedIn, relay.socket.port, count, rate, first, trackingNumber);
        // Keeps first + count below Numbers so numbers never wrap within a round: with count 3000,
        // first goes 1, 3001, 6001 and so on modulo 97000.
        first = (first + int(count)) % (Numbers - int(count));
        const Round road = measure(freedIn, receiverPort, count, rate, first, freedNumber);
        first = (first + int(count)) % (Numbers - int(count));
        printRound("relay", r, hop);
        printRound("program", r, road);
        // Index 0 holds the program and index 1 the relay hop; the summary below reads them in
        // that order.
        const Round *both[2] = { &road, &hop };
        for (int k = 0; k < 2; ++k) {
            p50s[k].push_back(both[k]->p50);
            p99s[k].push_back(both[k]->p99);
            lost[k] += both[k]->lost;
            sent[k] += both[k]->sent;
        }
    }
    // The program is asked to stop and is killed if it has not exited after 10 s.
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();

    std::printf("\nmedians of %d rounds of %ld datagrams at %d/s\n", rounds, count, rate);
    std::printf("relay hop: p50 %.1f us, p99 %.1f us, lost %ld of %ld\n", Timing::median(p50s[1]),
                Timing::median(p99s[1]), lost[1], sent[1]);
    std::printf("program:   p50 %.1f us, p99 %.1f us, lost %ld of %ld\n", Timing::median(p50s[0]),
                Timing::median(p99s[0]), lost[0], sent[0]);
    // Each ratio divides the medians of the round values, not values pooled over all datagrams.
    std::printf("program / relay hop (above 1: the program is slower): p50 %.2f, p99 %.2f\n",
                Timing::median(p50s[0]) / Timing::median(p50s[1]),
                Timing::median(p99s[0]) / Timing::median(p99s[1]));
    return 0;
}
