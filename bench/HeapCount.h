#pragma once

// Heap allocations of the whole process since start, whichever thread made
// them (malloc, calloc and realloc, operator new included). Linking
// HeapCount.cpp replaces the C library's allocation entry points.
class HeapCount
{
public:
    // Any thread.
    static long long allocations();
};
