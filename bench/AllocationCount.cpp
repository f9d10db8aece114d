#include "AllocationCount.h"

#include "HeapCount.h"

AllocationCount::AllocationCount(benchmark::State &state)
    : m_state(state)
    , m_start(total())
{ }

AllocationCount::~AllocationCount()
{
    m_state.counters["allocs/msg"]
            = benchmark::Counter(double(total() - m_start), benchmark::Counter::kAvgIterations);
}

long long AllocationCount::total()
{
    return heapAllocations();
}
