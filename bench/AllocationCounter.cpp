#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

// Every heap allocation of the process goes through these (operator new
// included), so a benchmark can count what one message costs.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);

static std::atomic<long> g_allocations{ 0 };

void *malloc(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}

long heapAllocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}
