orv_add_qtest(NAME tst_paintercanvas SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paintercanvas.cpp
    LIBS orv_video LABELS video)
