/*
 * Takes the process's allocation count on construction and, on destruction, reports the difference
 * averaged over the benchmark's iterations.
 */
#include "AllocationCount.h"

#include "HeapCount.h"

AllocationCount::AllocationCount(benchmark::State &state)
    : m_state(state)
    , m_start(HeapCount::allocations())
{ }

AllocationCount::~AllocationCount()
{
    m_state.counters["allocs/msg"] = benchmark::Counter(double(HeapCount::allocations() - m_start),
                                                        benchmark::Counter::kAvgIterations);
}
