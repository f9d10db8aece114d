# Motion-capture files: the reader and writer engines, a round trip through
# both, the parser's fuzz target and the generator of the shipped sample.
add_library(orv_mocapfixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MoCapFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/MoCapFixture.h)
target_include_directories(orv_mocapfixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_mocapfixture PUBLIC orv_trackingfixture)
orv_add_qtest(NAME tst_mocapfilereaderengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mocapfilereaderengine.cpp
    LIBS orv_mocapfixture LABELS tracking threading
    DEFINITIONS SAMPLES="${PROJECT_SOURCE_DIR}/app/samples")
orv_add_qtest(NAME tst_mocapfilewriterengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mocapfilewriterengine.cpp
    LIBS orv_mocapfixture LABELS tracking threading
    DEFINITIONS FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
# Writes the sample recording shipped in app/samples; not a test.
add_executable(mocap_sample ${CMAKE_CURRENT_LIST_DIR}/mocap_sample.cpp)
target_link_libraries(mocap_sample PRIVATE orv_mocapfixture)
orv_add_fuzzer(NAME fuzz_mocapreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mocapreader.cpp
    LIBS orv_codecs CORPUS fuzz_corpus_mocap)
