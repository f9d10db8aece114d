orv_add_qtest(NAME tst_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_records.cpp
    LIBS orv_trackingfixture LABELS tracking)
