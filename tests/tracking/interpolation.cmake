# Pose history, pose interpolator and trigger sender.
orv_add_qtest(NAME tst_posehistory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_posehistory.cpp
    LIBS orv_trackingfixture LABELS tracking)
orv_add_qtest(NAME tst_triggersenderengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_triggersenderengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ManualClock.h LIBS orv_trackingfixture LABELS tracking threading)
orv_add_qtest(NAME tst_poseinterpolatorengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_poseinterpolatorengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ManualClock.h LIBS orv_trackingfixture LABELS tracking threading)
