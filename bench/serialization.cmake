# Node-tree MessagePack coder against msgpack-c++ (header-only, without Boost).
add_executable(bench_serialization ${CMAKE_CURRENT_LIST_DIR}/bench_serialization.cpp)
target_compile_definitions(bench_serialization PRIVATE MSGPACK_NO_BOOST)
target_link_libraries(bench_serialization PRIVATE
    orv_serialization orv_serialization_fixtures orv_benchsupport benchmark::benchmark)
