# Cell delivery between two threads against a queued Qt signal and a
# mutex-and-condition-variable queue, under both event dispatchers.
add_executable(bench_framework_flow ${CMAKE_CURRENT_LIST_DIR}/bench_framework_flow.cpp)
target_link_libraries(bench_framework_flow PRIVATE orv_framework orv_flowfixture orv_heapcount
    Qt5::Core)
