#pragma once

#include <cstddef>
#include <cstdint>

// Test-only: crashes when the input starts with an eight-byte magic. The bytes
// are compared one at a time, so only a fuzzer that sees this library's
// coverage finds the crash quickly; CI uses it to check that the fuzz build
// instruments libraries and not only the fuzz targets.
namespace FuzzCanary {

void probe(const uint8_t *data, size_t size);

} // namespace FuzzCanary
