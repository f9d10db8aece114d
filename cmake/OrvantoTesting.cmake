# orv_add_qtest(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# A Qt Test program registered with CTest, run offscreen (whose platform
# plugin's own leak LeakSanitizer is told to ignore).
function(orv_add_qtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(ORV_FUZZ)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orv_testsupport Qt5::Test)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/lsan.supp"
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
