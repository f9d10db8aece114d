#pragma once

#include <benchmark/benchmark.h>

// Counts the heap allocations of the process (HeapCount.h) while it lives and
// reports them per iteration as the benchmark's "allocs/msg" counter.
class AllocationCount
{
public:
    explicit AllocationCount(benchmark::State &state);
    ~AllocationCount();

private:
    benchmark::State &m_state;
    long long m_start;
};
