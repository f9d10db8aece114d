# Node-tree MessagePack coder against msgpack-c++.
orv_add_benchmark(NAME bench_serialization SOURCES bench_serialization.cpp
    LIBS orv_serialization orv_serialization_fixtures orv_benchsupport orv_msgpackc
    benchmark::benchmark)
