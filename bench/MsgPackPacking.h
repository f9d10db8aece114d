#pragma once

#include <msgpack.hpp>

#include <cstdint>
#include <cstring>

// Packing helpers for the benchmarks' msgpack-c++ peers.
namespace MsgPackPacking {

inline void packString(msgpack::packer<msgpack::sbuffer> &packer, const char *text)
{
    const auto n = uint32_t(std::strlen(text));
    packer.pack_str(n);
    packer.pack_str_body(text, n);
}

// Always a 32-bit float, as the protocol sends positions: msgpack-c++'s
// pack_float writes integral values as integers.
inline void packFloat32(msgpack::sbuffer &buffer, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const char bytes[5]
            = { char(0xca), char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits) };
    buffer.write(bytes, sizeof bytes);
}

// A tracking message with the writer's default options (pan z, tilt x,
// metres) up to the objects' array header; the caller packs the objects.
inline void packTrackingHead(msgpack::packer<msgpack::sbuffer> &packer, uint64_t counter,
                             uint64_t cluster, uint32_t objects)
{
    packer.pack_map(6);
    packString(packer, "protocol");
    packString(packer, "Veldmark/Objects/Tracking");
    packString(packer, "version");
    packer.pack_array(2);
    packer.pack_uint64(1);
    packer.pack_uint64(0);
    packString(packer, "counter");
    packer.pack_uint64(counter);
    packString(packer, "options");
    packer.pack_map(3);
    packString(packer, "pan_axis");
    packString(packer, "z");
    packString(packer, "tilt_axis");
    packString(packer, "x");
    packString(packer, "length_exp");
    packer.pack_int64(0);
    packString(packer, "cluster");
    packer.pack_uint64(cluster);
    packString(packer, "objects");
    packer.pack_array(objects);
}

} // namespace MsgPackPacking
