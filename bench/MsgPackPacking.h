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

} // namespace MsgPackPacking
