# Cell delivery between two threads against a queued Qt signal and a
# mutex-and-condition-variable queue, under both event dispatchers.
orv_add_benchmark(NAME bench_framework_flow SOURCES bench_framework_flow.cpp
    LIBS orv_framework orv_flowfixture orv_heapcount Qt5::Core Threads::Threads)
