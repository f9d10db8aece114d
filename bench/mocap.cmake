# bench_mocap: the motion-capture parser against a from_chars tokeniser.
if(TARGET orv_tracking)
    add_executable(bench_mocap ${CMAKE_CURRENT_LIST_DIR}/bench_mocap.cpp)
    target_link_libraries(bench_mocap PRIVATE orv_tracking benchmark::benchmark)
endif()
