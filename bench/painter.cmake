# bench_painter: overlays drawn by the painter's canvas against QPainter on a
# QImage.
if(TARGET orv_video)
    add_executable(bench_painter ${CMAKE_CURRENT_LIST_DIR}/bench_painter.cpp)
    target_link_libraries(bench_painter PRIVATE orv_video orv_benchsupport benchmark::benchmark
        Qt5::Gui)
endif()
