# Cell delivery between two threads against a queued Qt signal and a
# mutex-and-condition-variable queue, under both event dispatchers.
add_executable(bench_framework_flow ${CMAKE_CURRENT_LIST_DIR}/framework_flow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeapCount.cpp)
target_link_libraries(bench_framework_flow PRIVATE orv_framework orv_flowfixture Qt5::Core)
