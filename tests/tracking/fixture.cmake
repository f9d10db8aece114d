# Builders of the tracking records, shared by the tracking tests and the
# benchmarks.
add_library(orv_recordbuilders STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RecordBuilders.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordBuilders.h)
target_include_directories(orv_recordbuilders PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_recordbuilders PUBLIC orv_records)

# A source and sink of record and byte cells, shared by the tracking tests.
add_library(orv_trackingfixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RecordFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordFixture.h)
target_include_directories(orv_trackingfixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_trackingfixture PUBLIC orv_recordbuilders orv_tracking orv_flowfixture
    Qt5::Test)
orv_add_qtest(NAME tst_recordfixture SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordfixture.cpp
    LIBS orv_trackingfixture LABELS tracking threading)
