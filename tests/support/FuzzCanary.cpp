#include "FuzzCanary.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Written between the comparisons so the compiler cannot merge them into one
// wide compare (which a fuzzer would crack without coverage of this file).
volatile int depth = 0;

[[noreturn]] void crash()
{
    std::fprintf(stderr, "fuzz canary reached\n");
    std::abort();
}

} // namespace

void FuzzCanary::probe(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    if (data[0] != 'O')
        return;
    depth = 1;
    if (data[1] != 'r')
        return;
    depth = 2;
    if (data[2] != 'v')
        return;
    depth = 3;
    if (data[3] != 'C')
        return;
    depth = 4;
    if (data[4] != 'a')
        return;
    depth = 5;
    if (data[5] != 'n')
        return;
    depth = 6;
    if (data[6] != 'r')
        return;
    depth = 7;
    if (data[7] != 'y')
        return;
    crash();
}
