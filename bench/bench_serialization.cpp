// Decode and encode of the 64-joint tracking and definition messages, our
// coder with a warm node pool against msgpack-c++ with a reused zone and
// buffer. Prints the time ratios and the heap allocations per message.
#include "AllocationCount.h"
#include "ByteArrayWriteBuffer.h"
#include "MsgPackDeserializer.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "NodePool.h"
#include "RatioReporter.h"
#include "ReadBuffer.h"
#include "TrackingMessages.h"
#include "TreeText.h"
#include "WriteBuffer.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <cstdio>
#include <string>
#include <vector>

using namespace Serialization;

namespace {

constexpr int Joints = 64;
constexpr int CellSize = 4096;

// Builds the tracking or definition tree for 64 joints and encodes it with TreeText; the tree is
// released while its pool still exists.
std::vector<uint8_t> message(bool tracking)
{
    NodePool pool;
    Node *tree = tracking ? TrackingMessages::tracking(&pool, Joints)
                          : TrackingMessages::definition(&pool, Joints);
    const QByteArray bytes = TreeText::encode(tree);
    tree->release();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const std::vector<uint8_t> &messageBytes(int kind)
{
    // Built once: index 0 is tracking and 1 is definition, matching the benchmarks' Arg(0) and
    // Arg(1).
    static const std::vector<uint8_t> messages[] = { message(true), message(false) };
    return messages[kind];
}

void ourDecode(benchmark::State &state)
{
    std::vector<uint8_t> input = messageBytes(int(state.range(0)));
    NodePool pool;
    ReadBuffer buffer;
    MsgPackDeserializer deserializer(buffer);
    buffer.setData(input.data(), int(input.size()), int(input.size()));
    // One decode before AllocationCount, so the pool's first allocations are not counted.
    deserializer.deserialize(&pool)->release(); // warms the pool
    AllocationCount count(state);
    for (auto _ : state) {
        // setData rewinds the buffer to the start of the message on each pass.
        buffer.setData(input.data(), int(input.size()), int(input.size()));
        Node *root = deserializer.deserialize(&pool);
        benchmark::DoNotOptimize(root);
        // release gives the nodes back to the pool for the next pass.
        root->release();
    }
}

void msgpackDecode(benchmark::State &state)
{
    const std::vector<uint8_t> &input = messageBytes(int(state.range(0)));
    const auto *data = reinterpret_cast<const char *>(input.data());
    msgpack::zone zone(64 * 1024); // one chunk holds a whole message: the zone stays warm
    AllocationCount count(state);
    for (auto _ : state) {
        // The zone is cleared and offset reset on each pass, so every unpack starts a fresh
        // message in the same zone.
        zone.clear();
        std::size_t offset = 0;
        msgpack::object object = msgpack::unpack(zone, data, input.size(), offset);
        benchmark::DoNotOptimize(object);
    }
}

void ourEncode(benchmark::State &state)
{
    const std::vector<uint8_t> &input = messageBytes(int(state.range(0)));
    NodePool pool;
    const QByteArray bytes(reinterpret_cast<const char *>(input.data()), int(input.size()));
    // The tree to encode is decoded once, outside the timed loop.
    Node *root = TreeText::decode(bytes, &pool);
    std::vector<uint8_t> cell(CellSize);
    WriteBuffer buffer(cell.data(), CellSize);
    MsgPackSerializer serializer(buffer);
    AllocationCount count(state);
    for (auto _ : state) {
        // setData resets the write position, so each pass writes the message from the start of the
        // 4096-byte cell.
        buffer.setData(cell.data(), CellSize);
        serializer.serialize(root);
        benchmark::DoNotOptimize(cell.data());
    }
    // The encoded size must equal the original message size, a check that the encoding round-trips
    // at least in length.
    if (buffer.size() != int(input.size()))
        state.SkipWithError("encoding differs from the decoded message");
    state.counters["bytes"] = double(buffer.size());
    root->release();
}

void msgpackEncode(benchmark::State &state)
{
    const std::vector<uint8_t> &input = messageBytes(int(state.range(0)));
    msgpack::object_handle handle
            = msgpack::unpack(reinterpret_cast<const char *>(input.data()), input.size());
    msgpack::sbuffer buffer(CellSize);
    AllocationCount count(state);
    for (auto _ : state) {
        // clear empties the buffer but keeps its capacity, so packing reuses the memory.
        buffer.clear();
        msgpack::pack(buffer, handle.get());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = double(buffer.size());
}

} // namespace

BENCHMARK(ourDecode)->ArgName("definition")->Arg(0)->Arg(1);
BENCHMARK(msgpackDecode)->ArgName("definition")->Arg(0)->Arg(1);
BENCHMARK(ourEncode)->ArgName("definition")->Arg(0)->Arg(1);
BENCHMARK(msgpackEncode)->ArgName("definition")->Arg(0)->Arg(1);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmsgpack-c++ CPU time / our CPU time (above 1: ours is faster)\n");
    for (const char *operation : { "Decode", "Encode" }) {
        for (int kind = 0; kind < 2; ++kind) {
            // For Decode and kind 1 the names are msgpackDecode/definition:1 and
            // ourDecode/definition:1, the names BENCHMARK gives with ArgName definition.
            const std::string suffix = operation + ("/definition:" + std::to_string(kind));
            // msgpack's time comes first, so this ratio reads the other way round from the other
            // benches.
            const double ratio = reporter.ratio("msgpack" + suffix, "our" + suffix);
            if (ratio > 0)
                std::printf("%s %s message, %d joints: %.2f\n", operation,
                            kind ? "definition" : "tracking", Joints, ratio);
        }
    }
    benchmark::Shutdown();
    return 0;
}
