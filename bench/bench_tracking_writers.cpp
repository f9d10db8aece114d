// The two tracking writers against direct formatting and packing of the same
// records: camera parameters to "KPZ01" text (the C runtime's conversions in
// the C locale) against std::to_chars, and the object-tracking writer's tree
// build plus MessagePack encoding of a 64-joint tracking message against
// msgpack-c++ packing the records directly. Each pair is checked to produce
// the same bytes first. Prints the time ratios and allocations per message.
#include "AllocationCount.h"
#include "CameraParameters.h"
#include "JointPose.h"
#include "Kpz01Protocol.h"
#include "Kpz01Writer.h"
#include "MsgPackPacking.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "ObjectTrackingWriter.h"
#include "OrvantoSerializerEngine.h"
#include "PublicTrackingSenderEngine.h"
#include "RatioReporter.h"
#include "RecordBuilders.h"
#include "WriteBuffer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <msgpack.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Media;

namespace {

using MsgPackPacking::packFloat32;
using MsgPackPacking::packString;
using MsgPackPacking::packTrackingHead;

constexpr int Joints = 64;
constexpr int CellSize = 4096;
constexpr int TextSize = PublicTrackingSenderEngine::bufferSize;

// Fixed camera record used by both KPZ01 writers; orientation.updateMatrix() runs before return
// because the matrix form reads orientation.matrix directly.
CameraParameters cameraRecord()
{
    CameraParameters record = cameraAt(1.25, -2.5, 3.75, 31.5, -4.25, 0.5);
    record.orientation.updateMatrix();
    setLens(record, 12.5, 0.01, -0.02, 0.015, -0.001, 0.25);
    setSensor(record, 9.6, 5.4, 1920, 1080);
    record.valid = 1;
    return record;
}

// The sender's text with std::to_chars: the same fields, forms and order.
class CharsWriter
{
public:
    // Writes forward from the given pointer; callers place the header before it and the
    // terminating NUL after the last field.
    explicit CharsWriter(char *buffer)
        : p(buffer)
    { }
    // General form with precision 6, the same shortest-of-fixed-or-exponent choice as printf's %g
    // in the C locale.
    void general(double v) { put(std::to_chars(p, end(), v, std::chars_format::general, 6)); }
    // digits counts the digits after the point, as in %.*e; for example 0.015 with 6 digits gives
    // "1.500000e-02".
    void scientific(double v, int digits)
    {
        put(std::to_chars(p, end(), v, std::chars_format::scientific, digits));
    }
    void integer(long v) { put(std::to_chars(p, end(), v)); }
    // std::to_chars writes lowercase hex digits, so the span just written is uppercased in place,
    // as %X would print it; 10 becomes "A".
    void hex(unsigned v)
    {
        char *start = p;
        put(std::to_chars(p, end(), v, 16));
        for (char *c = start; c < p; ++c)
            *c = char(std::toupper(static_cast<unsigned char>(*c)));
    }
    void blank() { *p++ = ' '; }
    char *position() const { return p; }

private:
    // The limit moves with p, so every single conversion is given 64 characters of room from the
    // current position.
    char *end() const { return p + 64; }
    // Advances p past the characters the conversion produced.
    void put(std::to_chars_result result) { p = result.ptr; }
    char *p;
};

// Builds the same "PA" text as the sender, with std::to_chars, and returns its length including
// the terminating NUL.
int toCharsParameters(const CameraParameters &r, bool euler, char *buffer, int counter)
{
    // memcpy copies all 8 bytes: the magic, its embedded NUL and the two-letter tag, which a
    // string copy would stop at.
    std::memcpy(buffer, "KPZ01\0PA", 8);
    CharsWriter w(buffer + 8);
    // The form flag comes first: 1 for position plus pan, tilt and roll in general form, 0 for
    // matrix and position.
    w.hex(euler ? 1 : 0);
    if (euler) {
        for (double v : { r.position[0], r.position[1], r.position[2], r.pan, r.tilt, r.roll }) {
            w.blank();
            w.general(v);
        }
    } else {
        // The nine entries are read at stride 3 (0, 3, 6, then 1, 4, 7, then 2, 5, 8), i.e.
        // transposed from storage order, each with 7 scientific digits.
        const double *m = r.orientation.matrix;
        for (double v : { m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8], r.position[0],
                          r.position[1], r.position[2] }) {
            w.blank();
            w.scientific(v, 7);
        }
    }
    // The lens tail is identical in both forms: focal length in general form, shifts and k1, k2
    // with 6 scientific digits, k3 in general form, then a literal 0 and the counter.
    w.blank();
    w.general(r.focalLength);
    for (double v : { r.shiftX, r.shiftY, r.k1, r.k2 }) {
        w.blank();
        w.scientific(v, 6);
    }
    w.blank();
    w.general(r.k3);
    w.blank();
    w.integer(0);
    w.blank();
    w.integer(counter);
    *w.position() = '\0';
    // Length counts the NUL, so a text "AB" reports 3.
    return int(w.position() - buffer) + 1;
}

// range(0) selects the form: 0 gives matrix, 1 gives angles. Before timing, both writers format
// counter 7 and must match byte for byte, or the run is skipped.
void kpz01Ours(benchmark::State &state)
{
    Kpz01Writer::WriteOptions options;
    options.flags = state.range(0) != 0 ? Kpz01::EulerFlag : 0;
    const CameraParameters record = cameraRecord();
    std::vector<char> ours(TextSize), theirs(TextSize);
    const int n = Kpz01Writer::writeParameters(record, options, ours.data(), TextSize, 7);
    const int m = toCharsParameters(record, state.range(0) != 0, theirs.data(), 7);
    if (n != m || std::memcmp(ours.data(), theirs.data(), size_t(n)) != 0) {
        state.SkipWithError("the two texts differ");
        return;
    }
    AllocationCount count(state);
    // Pre-incremented, so each timed message carries a different last field.
    int counter = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
                Kpz01Writer::writeParameters(record, options, ours.data(), TextSize, ++counter));
        // Keeps the buffer's contents observable so the writes are not discarded.
        benchmark::DoNotOptimize(ours.data());
    }
}

void kpz01ToChars(benchmark::State &state)
{
    const CameraParameters record = cameraRecord();
    std::vector<char> buffer(TextSize);
    AllocationCount count(state);
    int counter = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
                toCharsParameters(record, state.range(0) != 0, buffer.data(), ++counter));
        benchmark::DoNotOptimize(buffer.data());
    }
}

// 64 joints in cluster 3 with ids 0..63 and positions linear in the index; joint 10 sits at (0.1,
// 1.3, 0.8).
std::vector<JointPose> skeleton()
{
    std::vector<JointPose> joints(Joints);
    for (int i = 0; i < Joints; ++i) {
        joints[i].cluster = 3;
        joints[i].id = i;
        joints[i].pos[0] = 0.01 * i;
        joints[i].pos[1] = 1.5 - 0.02 * i;
        joints[i].pos[2] = 0.75 + 0.005 * i;
    }
    return joints;
}

// The tracking message with the writer's default knobs (pan z, tilt x,
// metres: positions as they are), packed straight from the records.
void packTracking(msgpack::sbuffer &buffer, const JointPose *joints, int count, int counter)
{
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    // The head takes the counter, the first joint's cluster and the joint count. The casts through
    // int64_t keep the two's-complement bit pattern of negative values.
    packTrackingHead(packer, uint64_t(int64_t(counter)), uint64_t(int64_t(joints[0].cluster)),
                     uint32_t(count));
    for (int i = 0; i < count; ++i) {
        // Each joint becomes a two-entry map: "id" as int64 and "pos" as an array of three float32
        // values, written straight into the buffer.
        packer.pack_map(2);
        packString(packer, "id");
        packer.pack_int64(joints[i].id);
        packString(packer, "pos");
        packer.pack_array(3);
        for (double v : joints[i].pos)
            packFloat32(buffer, float(v));
    }
}

int ourTracking(ObjectTrackingWriter &writer, const std::vector<JointPose> &joints, uint8_t *cell,
                int counter)
{
    // A zero offset leaves positions unchanged, matching packTracking, which packs them as they
    // are.
    static const double offset[3] = { 0, 0, 0 };
    Serialization::Node *root
            = writer.buildTracking(joints.data(), Joints, joints[0].cluster, counter, offset, {});
    Serialization::WriteBuffer buffer(cell, CellSize);
    Serialization::MsgPackSerializer(buffer).serialize(root);
    // The tree is released only after the serializer has walked it.
    root->release();
    return buffer.size();
}

void trackingOurs(benchmark::State &state)
{
    // As the serializer engine makes it.
    ObjectTrackingWriter writer(OrvantoSerializerEngine::poolSize);
    const std::vector<JointPose> joints = skeleton();
    std::vector<uint8_t> cell(CellSize);
    // n is the size of this check message and is reported below as the bytes counter.
    const int n = ourTracking(writer, joints, cell.data(), 7); // also warms the pool
    msgpack::sbuffer direct(CellSize);
    packTracking(direct, joints.data(), Joints, 7);
    if (size_t(n) != direct.size() || std::memcmp(cell.data(), direct.data(), direct.size()) != 0) {
        state.SkipWithError("the two encodings differ");
        return;
    }
    AllocationCount count(state);
    int counter = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ourTracking(writer, joints, cell.data(), ++counter));
    state.counters["bytes"] = double(n);
}

// clear() resets the size but keeps the reserved storage, so each iteration packs into the same
// memory.
void trackingMsgpack(benchmark::State &state)
{
    const std::vector<JointPose> joints = skeleton();
    msgpack::sbuffer buffer(CellSize);
    AllocationCount count(state);
    int counter = 0;
    for (auto _ : state) {
        buffer.clear();
        packTracking(buffer, joints.data(), Joints, ++counter);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Size of the last packed message.
    state.counters["bytes"] = double(buffer.size());
}

} // namespace

// Arg(0) and Arg(1) name the runs "kpz01Ours/euler:0" and "kpz01Ours/euler:1", the names main
// looks up.
BENCHMARK(kpz01Ours)->ArgName("euler")->Arg(0)->Arg(1);
BENCHMARK(kpz01ToChars)->ArgName("euler")->Arg(0)->Arg(1);
BENCHMARK(trackingOurs);
BENCHMARK(trackingMsgpack);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nour CPU time / reference CPU time (below 1: ours is faster)\n");
    // "0" is the matrix form and "1" the angle form, matching the run-name suffixes.
    for (const char *form : { "0", "1" }) {
        const double ratio = reporter.ratio(std::string("kpz01Ours/euler:") + form,
                                            std::string("kpz01ToChars/euler:") + form);
        if (ratio > 0)
            std::printf("KPZ01 \"PA\" text, %s form, against std::to_chars: %.2f\n",
                        *form == '1' ? "angle" : "matrix", ratio);
    }
    const double ratio = reporter.ratio("trackingOurs", "trackingMsgpack");
    if (ratio > 0)
        std::printf("Tracking message, %d joints, tree build + encode against msgpack-c++ "
                    "packing the records: %.2f\n",
                    Joints, ratio);
    benchmark::Shutdown();
    return 0;
}
