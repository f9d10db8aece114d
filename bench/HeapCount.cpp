/*
 * Replaces malloc, calloc and realloc with versions that bump one process-wide counter before
 * forwarding to the C library's own entry points, and allocations() reads that counter.
 */
#include "HeapCount.h"

#include <atomic>
#include <cstddef>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);

namespace {

// Relaxed ordering is enough: only the total matters, not its order against other memory, and any
// thread may add.
std::atomic<long long> counted{ 0 };

} // namespace

long long HeapCount::allocations()
{
    return counted.load(std::memory_order_relaxed);
}

extern "C" void *malloc(size_t size)
{
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size)
{
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
