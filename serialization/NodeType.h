#pragma once

#include <cstdint>

namespace Serialization {

// Codes up to Time are scalars, List and Map containers, the rest byte values.
// A node may carry a code outside this list; readers treat it as unknown.
enum class NodeType : uint8_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Float = 4,
    Double = 5,
    Time = 6,
    List = 7,
    Map = 8,
    String = 9,
    Binary = 10,
    Extension = 11,
};

} // namespace Serialization
