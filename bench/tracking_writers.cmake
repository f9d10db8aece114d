# The camera-parameter text and object-tracking writers against std::to_chars
# and msgpack-c++ packing the same records.
add_executable(bench_tracking_writers ${CMAKE_CURRENT_LIST_DIR}/bench_tracking_writers.cpp)
target_compile_definitions(bench_tracking_writers PRIVATE MSGPACK_NO_BOOST)
target_link_libraries(bench_tracking_writers PRIVATE
    orv_tracking orv_benchsupport benchmark::benchmark Qt5::Core)
