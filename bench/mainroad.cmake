# bench_mainroad: the program's road from an object-tracking datagram to a
# FreeD datagram on loopback, against a plain UDP relay hop.
orv_add_benchmark(NAME bench_mainroad SOURCES bench_mainroad.cpp
    LIBS orv_msgpackc Qt5::Core Threads::Threads)
target_compile_definitions(bench_mainroad PRIVATE ORV_PROGRAM="$<TARGET_FILE:orvanto>")
add_dependencies(bench_mainroad orvanto)
