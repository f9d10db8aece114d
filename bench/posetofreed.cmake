# Relocation against Eigen and FreeD records per second; needs the tracking
# test fixtures for its graph.
find_package(Eigen3 3.4 QUIET NO_MODULE)
if(TARGET orv_trackingfixture AND TARGET Eigen3::Eigen)
    add_executable(bench_posetofreed ${CMAKE_CURRENT_LIST_DIR}/bench_posetofreed.cpp)
    target_link_libraries(bench_posetofreed PRIVATE orv_trackingfixture orv_heapcount Eigen3::Eigen
        Qt5::Network)
endif()
