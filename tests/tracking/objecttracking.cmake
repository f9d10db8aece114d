# The object-tracking protocol, the UDP and MsgPack engines and the
# object-tracking reader.
orv_add_qtest(NAME tst_objecttrackingprotocol
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_objecttrackingprotocol.cpp LIBS orv_tracking LABELS tracking)
