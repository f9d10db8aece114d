# Shared by the benchmarks: allocation counting and the ratio report.
add_library(orv_benchsupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AllocationCount.cpp ${CMAKE_CURRENT_LIST_DIR}/AllocationCount.h
    ${CMAKE_CURRENT_LIST_DIR}/RatioReporter.cpp ${CMAKE_CURRENT_LIST_DIR}/RatioReporter.h)
target_include_directories(orv_benchsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_benchsupport PUBLIC benchmark::benchmark)
