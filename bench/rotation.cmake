# bench_rotation: the rotation record side by side with Eigen.
find_package(Eigen3 3.4 QUIET NO_MODULE)
if(TARGET orv_rotation AND TARGET Eigen3::Eigen)
    add_executable(bench_rotation ${CMAKE_CURRENT_LIST_DIR}/bench_rotation.cpp)
    target_link_libraries(bench_rotation PRIVATE orv_rotation Eigen3::Eigen benchmark::benchmark)
endif()
