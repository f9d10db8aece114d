# orv_add_qtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#               [DEFINITIONS ...] [DEPENDS target ...] [ENVIRONMENT var=value ...])
# A Qt Test program registered with CTest, run offscreen (whose platform
# plugin's own leak LeakSanitizer is told to ignore). DEFINITIONS are compile
# definitions of the test; DEPENDS are programs it runs, built before it;
# ENVIRONMENT comes after the defaults, so it may replace them. Not built by
# the fuzz build.
function(orv_add_qtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;DEFINITIONS;DEPENDS;ENVIRONMENT"
        ${ARGN})
    if(ORV_FUZZ)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orv_testsupport Qt5::Test)
    if(T_DEFINITIONS)
        target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINITIONS})
    endif()
    if(T_DEPENDS)
        add_dependencies(${T_NAME} ${T_DEPENDS})
    endif()
    set(environment QT_QPA_PLATFORM=offscreen
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/lsan.supp ${T_ENVIRONMENT})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${environment}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
endfunction()

# orv_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir [UNLISTED])
# A libFuzzer target, built only with ORV_FUZZ; CORPUS is the seed folder,
# relative to the calling folder. The libraries it links are instrumented too
# (the fuzz build compiles everything with -fsanitize=fuzzer-no-link).
# .ci/run runs every one listed in fuzzers.txt of the build folder; UNLISTED
# keeps a target out of that list (the canary, which CI runs on its own).
function(orv_add_fuzzer)
    cmake_parse_arguments(F "UNLISTED" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ORV_FUZZ)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    if(F_UNLISTED)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY ORV_FUZZERS
        "${CMAKE_CURRENT_BINARY_DIR}/${F_NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
endfunction()

function(orv_write_fuzzer_list)
    get_property(list GLOBAL PROPERTY ORV_FUZZERS)
    string(REPLACE ";" "\n" text "${list}")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${text}\n")
endfunction()
