# Node-tree MessagePack coder against msgpack-c++.
orv_add_benchmark(NAME bench_serialization SOURCES bench_serialization.cpp
    LIBS orv_serialization orv_serialization_fixtures orv_heapcount orv_msgpackc)
