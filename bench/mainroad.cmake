# bench_mainroad: the program's road from an object-tracking datagram to a
# FreeD datagram on loopback, against a plain UDP relay hop.
if(TARGET orvanto)
    add_executable(bench_mainroad ${CMAKE_CURRENT_LIST_DIR}/bench_mainroad.cpp)
    target_compile_definitions(bench_mainroad PRIVATE MSGPACK_NO_BOOST
        ORV_PROGRAM="$<TARGET_FILE:orvanto>")
    target_link_libraries(bench_mainroad PRIVATE Qt5::Core Threads::Threads)
    add_dependencies(bench_mainroad orvanto)
endif()
