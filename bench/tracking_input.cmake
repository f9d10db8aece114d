# The receiving chain from a loopback socket into records, against a recv
# loop decoding with msgpack-c++ (header-only, without Boost).
if(TARGET orv_flowfixture)
    add_executable(bench_tracking_input ${CMAKE_CURRENT_LIST_DIR}/bench_tracking_input.cpp)
    target_compile_definitions(bench_tracking_input PRIVATE MSGPACK_NO_BOOST)
    target_link_libraries(bench_tracking_input PRIVATE
        orv_tracking orv_flowfixture orv_serialization_fixtures orv_heapcount Qt5::Network)
endif()
