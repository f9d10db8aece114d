# bench_painter: overlays drawn by the painter's canvas against QPainter on a
# QImage.
orv_add_benchmark(NAME bench_painter SOURCES bench_painter.cpp LIBS orv_video Qt5::Gui)
