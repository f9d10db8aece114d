# bench_painter: overlays drawn by the painter against QPainter on a QImage;
# needs the tracking test fixtures for the painter's linked source.
orv_add_benchmark(NAME bench_painter SOURCES bench_painter.cpp
    LIBS orv_video orv_trackingfixture Qt5::Gui)
