# The receiving chain from a loopback socket into records, against a recv
# loop decoding with msgpack-c++.
orv_add_benchmark(NAME bench_tracking_input SOURCES bench_tracking_input.cpp
    LIBS orv_tracking orv_flowfixture orv_serialization_fixtures orv_heapcount orv_msgpackc
    Qt5::Network Threads::Threads)
