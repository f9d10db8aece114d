orv_add_qtest(NAME tst_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frames.cpp
    LIBS orv_video LABELS video)
