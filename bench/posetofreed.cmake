# Relocation against Eigen and FreeD records per second; needs the tracking
# test fixtures for its graph.
orv_add_benchmark(NAME bench_posetofreed SOURCES bench_posetofreed.cpp
    LIBS orv_trackingfixture orv_heapcount Eigen3::Eigen Qt5::Network)
