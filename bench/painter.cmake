# bench_painter: overlays drawn by the painter against QPainter on a QImage;
# needs the tracking test fixtures for the painter's linked source.
if(TARGET orv_video AND TARGET orv_trackingfixture)
    add_executable(bench_painter ${CMAKE_CURRENT_LIST_DIR}/bench_painter.cpp)
    target_link_libraries(bench_painter PRIVATE orv_video orv_trackingfixture orv_benchsupport
        benchmark::benchmark Qt5::Gui)
endif()
