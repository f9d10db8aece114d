# Camera-parameter text protocol: sender and receiver over loopback sockets,
# checked by an independent reader in Python; the receiver's fuzz target.
add_library(orv_loopbackcapture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackCapture.cpp ${CMAKE_CURRENT_LIST_DIR}/LoopbackCapture.h)
target_include_directories(orv_loopbackcapture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_loopbackcapture PUBLIC Qt5::Core Qt5::Network)
foreach(test publictrackingsenderengine publictrackingreceiverengine)
    orv_add_qtest(NAME tst_${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${test}.cpp
        LIBS orv_trackingfixture orv_loopbackcapture LABELS tracking threading
        DEFINITIONS KPZ01_READER="${CMAKE_CURRENT_LIST_DIR}/kpz01_reader.py")
endforeach()
orv_add_fuzzer(NAME fuzz_publictrackingreceiver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_publictrackingreceiver.cpp
    LIBS orv_tracking CORPUS fuzz_publictracking_corpus)
# The protocol's text on its own.
orv_add_qtest(NAME tst_kpz01text SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_kpz01text.cpp
    LIBS orv_recordbuilders orv_codecs LABELS tracking)
