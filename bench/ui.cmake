# Bursts of knob changes into bound widgets against plain queued widget calls.
if(TARGET orv_formbench)
    add_executable(bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp)
    target_link_libraries(bench_ui PRIVATE orv_formbench benchmark::benchmark Qt5::Widgets)
endif()
