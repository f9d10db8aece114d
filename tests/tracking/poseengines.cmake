# The pose engines on the road to FreeD, each on its own and the road through all: scatter, relocator,
# joint selector, FreeD sender.
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
foreach(name scatterengine jointselectorengine freedsenderengine posetofreed)
    orv_add_qtest(NAME tst_${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/FreeDDecoder.h
        LIBS orv_trackingfixture LABELS tracking threading)
endforeach()
# Checked against Eigen's own rotations.
orv_add_qtest(NAME tst_relocatorengine SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_relocatorengine.cpp
    LIBS orv_trackingfixture Eigen3::Eigen LABELS tracking threading)
