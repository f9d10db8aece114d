// The per-cell costs of the road to FreeD: relocating a 64-joint pose cell
// against Eigen (a Matrix3d times a Matrix3Xd of the positions, plus the
// translation) in the same run, and FreeD records per second from a cell
// to the socket against bare 29-byte datagrams on the same socket kind.
// Prints the ratios and the heap allocations per cell; each time is the
// median of seven runs.

#include "EnumKnob.h"
#include "FloatKnob.h"
#include "FlowFixture.h"
#include "FreeD_SenderEngine.h"
#include "HeapCount.h"
#include "IntKnob.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "RelocatorEngine.h"
#include "StringKnob.h"
#include "Timing.h"

#include <Eigen/Dense>

#include <QCoreApplication>
#include <QUdpSocket>

#include <atomic>
#include <cstdio>
#include <random>

using namespace Media;

namespace {

constexpr int joints = 64;
// 200,000 relocations per timed run, seven runs; the per-cell figures divide by both.
constexpr int relocationsPerRun = 200000;
constexpr int runs = 7;
constexpr int camerasPerCell = 4;
constexpr int freeDCells = 50000;
// Cells on the link between pump and sender; Pump sets done only once all of them are free again.
constexpr int poolSize = 8;

// Sets the relocator's knobs by name; relocation builds its Eigen rotation and translation from
// these same angles and offsets.
void setKnobs(RelocatorEngine *relocator, double pan, double tilt, double roll)
{
    const Ptr<Panel> panel = relocator->panel;
    Ptr<EnumKnob>(panel->findKnob("direction"))->requestValue(1);
    Ptr<FloatKnob>(panel->findKnob("pan"))->requestValue(pan);
    Ptr<FloatKnob>(panel->findKnob("tilt"))->requestValue(tilt);
    Ptr<FloatKnob>(panel->findKnob("roll"))->requestValue(roll);
    Ptr<FloatKnob>(panel->findKnob("posX"))->requestValue(0.5);
    Ptr<FloatKnob>(panel->findKnob("posY"))->requestValue(-1.25);
    Ptr<FloatKnob>(panel->findKnob("posZ"))->requestValue(2);
}

// Times relocate on a 64-joint pose against the same rotation and translation done with Eigen, in
// the same process.
void relocation(Flow::GraphFixture &graph)
{
    RelocatorEngine *relocator = graph.make<RelocatorEngine>(graph.main, [&] {
                                          return new RelocatorEngine("relocator", graph.main);
                                      }).data();
    setKnobs(relocator, 33, -12, 4);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-5, 5);
    // poses and in start with the same random coordinates in [-5, 5), from seed 7.
    JointPose poses[joints];
    Eigen::Matrix3Xd in(3, joints), out(3, joints);
    for (int n = 0; n < joints; ++n) {
        for (int i = 0; i < 3; ++i)
            in(i, n) = poses[n].pos[i] = coordinate(random);
    }
    const double toRad = M_PI / 180;
    // Rotation about Z by the pan, X by the tilt and Y by the roll, converted from degrees to
    // radians and composed in that order.
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(33 * toRad, Eigen::Vector3d::UnitZ())
                               * Eigen::AngleAxisd(-12 * toRad, Eigen::Vector3d::UnitX())
                               * Eigen::AngleAxisd(4 * toRad, Eigen::Vector3d::UnitY()))
                                      .toRotationMatrix();
    const Eigen::Vector3d t(0.5, -1.25, 2);

    // Allocations are counted around the relocator's runs only.
    const long long before = HeapCount::allocations();
    const double ours = Timing::medianSeconds(runs, [&] {
        for (int k = 0; k < relocationsPerRun; ++k)
            relocator->relocate(poses, joints);
    });
    const long long allocated = HeapCount::allocations() - before;
    const double eigen = Timing::medianSeconds(runs, [&] {
        for (int k = 0; k < relocationsPerRun; ++k) {
            // noalias lets Eigen write the product straight into out; the swap then makes each
            // result the next input.
            out.noalias() = r * in;
            out.colwise() += t;
            in.swap(out);
        }
    });
    // Keep both results alive.
    std::printf("(checksums %.3g %.3g)\n", poses[0].pos[0], in(0, 0));
    std::printf("relocating %d joints: relocator %.1f ns, Eigen %.1f ns per cell\n", joints,
                ours / relocationsPerRun * 1e9, eigen / relocationsPerRun * 1e9);
    std::printf("  relocator / Eigen time ratio: %.3f\n", ours / eigen);
    // Divides by every relocate call across all seven runs, not by those of one run.
    std::printf("  heap allocations per cell: %.4f\n",
                double(allocated) / (double(runs) * relocationsPerRun));
}

// Sends every returned cell again until `remaining` cells have gone.
class Pump : public RecordEngine
{
public:
    // One outlet, param, whose cells each hold camerasPerCell camera records.
    Pump(ResourcePtr factory)
        : RecordEngine("pump", factory,
                       { { "param", true, RecordKind::Camera, camerasPerCell, "" } })
    { }

    // Sends from the pump's own thread until the cells run out or no cell is free; cellReceived
    // carries on as cells come back.
    void start(int cells)
    {
        remaining = cells;
        while (remaining > 0 && sendOne()) { }
    }

    std::atomic<bool> done{ false };

protected:
    // Each returned cell pays for one new send while cells remain; once none remain, done is set
    // only when all poolSize cells are free, so the bench stops timing after every sent cell has
    // come back.
    void cellReceived(Valve *valve) override
    {
        RecordEngine::cellReceived(valve);
        if (remaining > 0)
            sendOne();
        else if (freeCells("param") == poolSize)
            done.store(true, std::memory_order_release); // read by the bench's thread
    }

private:
    bool sendOne()
    {
        const bool sent = send("param", [](Cell *cell) {
            auto *records = static_cast<CameraParameters *>(cell->data);
            for (int i = 0; i < camerasPerCell; ++i) {
                records[i].pan = 10 + i;
                records[i].setPosition(1, 2, 1.5);
                records[i].zoom = 0.5;
                records[i].valid = 1;
            }
            // size is the record count, four here.
            cell->size = camerasPerCell;
        });
        // sent converts to 0 or 1, so a failed send leaves remaining as it was.
        remaining -= sent;
        return sent;
    }

    int remaining = 0;
};

void freeD(Flow::GraphFixture &graph)
{
    // Two workers put the pump and the sender on different threads, and the allocation count
    // covers both.
    const Ptr<Factory> tracking = graph.startWorker("tracking");
    const Ptr<Factory> engines = graph.startWorker("engines");
    Pump *pump = nullptr;
    graph.make<RecordEngine>(tracking, [&] { return pump = new Pump(tracking); });
    FreeD_SenderEngine *sender = graph.make<FreeD_SenderEngine>(engines, [&] {
                                          return new FreeD_SenderEngine("FreeD_Sender", engines);
                                      }).data();
    Valve::link(pump->outlet("param"), poolSize, sender->inlet("in"), 0);
    // Nobody reads: the datagrams are dropped by the receiving socket, as
    // by a slow receiver; the sender's cost is the same.
    QUdpSocket sink;
    // Port 0 lets the system pick a free loopback port.
    sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = sink.localPort();
    // runIn sets the knobs on the sender's own thread before any cell is sent.
    Flow::runIn(sender, [&] {
        Ptr<StringKnob>(sender->panel->findKnob("host"))->requestValue("127.0.0.1");
        Ptr<IntKnob>(sender->panel->findKnob("port"))->requestValue(port - 3);
    });
    const long long before = HeapCount::allocations();
    const double seconds = Timing::medianSeconds(runs, [&] {
        // Reset from this thread before each run, because the previous run left it true.
        pump->done = false;
        Flow::runIn(pump, [&] { pump->start(freeDCells); });
        // Polls every 200 µs, so each run's time includes the wait until the next poll after the
        // last cell returns.
        while (!pump->done.load(std::memory_order_acquire))
            QThread::usleep(200);
    });
    const long long allocated = HeapCount::allocations() - before;

    QUdpSocket bare;
    // One datagram of messageSize bytes; its content does not matter to the socket.
    const QByteArray datagram(FreeD_SenderEngine::messageSize, '\x40');
    const long long bareBefore = HeapCount::allocations();
    const double bareSeconds = Timing::medianSeconds(runs, [&] {
        // One datagram per record: 50,000 cells × 4 = 200,000 per run, the same as records below.
        for (int i = 0; i < freeDCells * camerasPerCell; ++i)
            bare.writeDatagram(datagram, QHostAddress::LocalHost, port);
    });
    const long long bareAllocated = HeapCount::allocations() - bareBefore;
    const double records = double(freeDCells) * camerasPerCell;
    std::printf("FreeD: %.0f records/s from a cell to the socket, %.0f bare datagrams/s\n",
                records / seconds, records / bareSeconds);
    std::printf("  engine / bare time ratio per record: %.3f\n", seconds / bareSeconds);
    std::printf("  heap allocations per cell of %d records (both threads): %.3f; per bare "
                "datagram: %.3f\n",
                camerasPerCell, double(allocated) / (double(runs) * freeDCells),
                double(bareAllocated) / (double(runs) * records));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Flow::GraphFixture graph;
    relocation(graph);
    freeD(graph);
    // The exit status reports whether the graph tore down.
    return graph.tearDown() ? 0 : 1;
}
