# bench_rotation: the rotation record side by side with Eigen.
orv_add_benchmark(NAME bench_rotation SOURCES bench_rotation.cpp LIBS orv_rotation Eigen3::Eigen)
