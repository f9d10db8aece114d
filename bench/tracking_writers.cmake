# The camera-parameter text and object-tracking writers against std::to_chars
# and msgpack-c++ packing the same records.
orv_add_benchmark(NAME bench_tracking_writers SOURCES bench_tracking_writers.cpp
    LIBS orv_tracking orv_recordbuilders orv_heapcount orv_msgpackc Qt5::Core)
