# Motion-capture files: the reader and writer engines, a round trip through
# both, the parser's fuzz target and the generator of the shipped sample.
if(NOT ORV_FUZZ)
    add_library(orv_mocaprig STATIC
        ${CMAKE_CURRENT_LIST_DIR}/MoCapRig.cpp ${CMAKE_CURRENT_LIST_DIR}/MoCapRig.h)
    target_include_directories(orv_mocaprig PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(orv_mocaprig PUBLIC orv_trackingfixture)
endif()
orv_add_qtest(NAME tst_mocapreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mocapreader.cpp
    LIBS orv_mocaprig LABELS tracking threading)
orv_add_qtest(NAME tst_mocapwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mocapwriter.cpp
    LIBS orv_mocaprig LABELS tracking threading)
if(TARGET tst_mocapwriter)
    target_compile_definitions(tst_mocapwriter PRIVATE
        FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endif()
