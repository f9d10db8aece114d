# The video engines in graphs built in code, sources and sinks on two threads.
add_library(orv_videofixture STATIC
    ${CMAKE_CURRENT_LIST_DIR}/VideoFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/VideoFixture.h)
target_include_directories(orv_videofixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(orv_videofixture PUBLIC orv_video orv_trackingfixture Qt5::Gui)
foreach(name imageconverterengine deinterlacerengine painterengine orvantopainterengine)
    orv_add_qtest(NAME tst_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp
        LIBS orv_videofixture LABELS video threading)
endforeach()
