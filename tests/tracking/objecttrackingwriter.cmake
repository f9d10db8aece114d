# Object-tracking writer: its trees encoded and read back by python3-msgpack.
orv_add_qtest(NAME tst_orvantoserializerengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_orvantoserializerengine.cpp
    LIBS orv_trackingfixture orv_loopbackcapture LABELS tracking threading
    DEFINITIONS OBJECTTRACKING_READER="${CMAKE_CURRENT_LIST_DIR}/objecttracking_reader.py")

# The writer's trees read back by the object-tracking reader.
orv_add_qtest(NAME tst_objecttrackingwriter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_objecttrackingwriter.cpp LIBS orv_trackingfixture
    LABELS tracking)
