# The object-tracking protocol, the UDP and MsgPack engines and the
# object-tracking reader.
orv_add_qtest(NAME tst_objecttrackingprotocol
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_objecttrackingprotocol.cpp LIBS orv_codecs LABELS tracking)

orv_add_qtest(NAME tst_loglimiter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loglimiter.cpp
    LIBS orv_codecs LABELS tracking)

# Over real loopback sockets, with python3-msgpack as the peer.
add_library(orv_trackingpeer STATIC
    ${CMAKE_CURRENT_LIST_DIR}/TrackingPeer.cpp ${CMAKE_CURRENT_LIST_DIR}/TrackingPeer.h
    ${CMAKE_CURRENT_LIST_DIR}/LoopbackPort.cpp ${CMAKE_CURRENT_LIST_DIR}/LoopbackPort.h)
target_include_directories(orv_trackingpeer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_trackingpeer PUBLIC Qt5::Core Qt5::Network Qt5::Test)
target_compile_definitions(orv_trackingpeer PRIVATE
    TRACKING_PEER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/tracking_peer.py"
    MSGPACK_PEER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/../serialization/msgpack_peer.py")
foreach(test orvantodeserializerengine udpengines msgpackengines)
    orv_add_qtest(NAME tst_${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${test}.cpp
        LIBS orv_trackingfixture orv_trackingpeer orv_serialization_fixtures
        LABELS tracking threading TIMEOUT 300)
endforeach()

orv_add_fuzzer(NAME fuzz_objecttracking SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_objecttracking.cpp
    LIBS orv_codecs CORPUS fuzz_corpus)
