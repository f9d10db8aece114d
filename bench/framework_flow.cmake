# Cell delivery between two threads against a queued Qt signal and a
# mutex-and-condition-variable queue.
add_executable(bench_framework_flow ${CMAKE_CURRENT_LIST_DIR}/framework_flow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeapCount.cpp)
target_link_libraries(bench_framework_flow PRIVATE orv_framework benchmark::benchmark Qt5::Core)
