# Shared by the benchmarks. orv_heapcount: the process's heap allocation
# count (it replaces the C library's allocation entry points) and a benchmark
# counter over it, for the benchmarks that print allocations.
add_library(orv_heapcount STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HeapCount.cpp ${CMAKE_CURRENT_LIST_DIR}/HeapCount.h
    ${CMAKE_CURRENT_LIST_DIR}/AllocationCount.cpp ${CMAKE_CURRENT_LIST_DIR}/AllocationCount.h)
target_include_directories(orv_heapcount PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_heapcount PUBLIC benchmark::benchmark)
# orv_benchsupport: the ratio report, the timing and the Qt platform, for
# every benchmark.
add_library(orv_benchsupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RatioReporter.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioReporter.h
    ${CMAKE_CURRENT_LIST_DIR}/Timing.cpp ${CMAKE_CURRENT_LIST_DIR}/Timing.h
    ${CMAKE_CURRENT_LIST_DIR}/OffscreenPlatform.cpp ${CMAKE_CURRENT_LIST_DIR}/OffscreenPlatform.h)
target_include_directories(orv_benchsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_benchsupport PUBLIC benchmark::benchmark PRIVATE Qt5::Core)

# msgpack-c++, header-only and without Boost: the peer of the MessagePack
# coder and of the tracking writers and readers.
add_library(orv_msgpackc INTERFACE)
target_compile_definitions(orv_msgpackc INTERFACE MSGPACK_NO_BOOST)

# orv_add_benchmark(NAME bench_name SOURCES ... LIBS ...)
# A benchmark program with the shared ratio report and timing, built with
# everything else and run on demand.
function(orv_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} orv_benchsupport)
endfunction()
