#pragma once

// Heap allocations of the whole process so far: malloc, calloc and realloc
// (operator new included) are counted when this file's source is linked into
// a benchmark. Any thread.
long heapAllocations();
