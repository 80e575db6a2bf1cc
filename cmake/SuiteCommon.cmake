# Language level, warnings and defines shared by every target of the suite.
add_library(suite_common_cfg INTERFACE)
target_compile_features(suite_common_cfg INTERFACE cxx_std_20)
target_compile_options(suite_common_cfg INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wcast-qual -Wnon-virtual-dtor -Wold-style-cast>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
target_compile_definitions(suite_common_cfg INTERFACE
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS)
if(KELDA_WERROR)
    target_compile_options(suite_common_cfg INTERFACE -Werror)
endif()
if(KELDA_SANITIZE)
    target_compile_options(suite_common_cfg INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(suite_common_cfg INTERFACE -fsanitize=address,undefined)
endif()

if(KELDA_TSAN)
    if(KELDA_SANITIZE)
        message(FATAL_ERROR "KELDA_TSAN and KELDA_SANITIZE cannot be combined")
    endif()
    target_compile_options(suite_common_cfg INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(suite_common_cfg INTERFACE -fsanitize=thread)
endif()

# Fuzz targets: a clang build with KELDA_FUZZ instruments every target for libFuzzer's coverage.
option(KELDA_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(KELDA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KELDA_FUZZ needs clang: CC=clang CXX=clang++")
    endif()
    target_compile_options(suite_common_cfg INTERFACE -fsanitize=fuzzer-no-link)
endif()

set(KELDA_TEST_OUTPUT_DIR "${CMAKE_BINARY_DIR}/tests")

# The executable part every test target shares: sources, libraries, the repository root on the
# include path, one output folder, and the fixture folder when there is one.
function(kelda_test_executable name sources libs dataDir)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE suite_common_cfg ${libs})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${KELDA_TEST_OUTPUT_DIR}")
    if(dataDir)
        target_compile_definitions(${name} PRIVATE TEST_DATA_DIR="${dataDir}")
    endif()
endfunction()

# kelda_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [DATA_DIR dir] [LOCK name])
# One executable per test file, registered with CTest test by test. Tests with the same LOCK never
# run at the same time (they share something system-wide, such as processes found by name).
function(kelda_add_gtest name)
    cmake_parse_arguments(ARG "" "DATA_DIR;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
    kelda_test_executable(${name} "${ARG_SOURCES}" "GTest::gtest;GTest::gtest_main;${ARG_LIBS}" "${ARG_DATA_DIR}")
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    set(lock)
    if(ARG_LOCK)
        set(lock RESOURCE_LOCK "${ARG_LOCK}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY "${KELDA_TEST_OUTPUT_DIR}"
        PROPERTIES LABELS "${ARG_LABELS}" ${lock}
        DISCOVERY_TIMEOUT 60)
endfunction()

# kelda_add_qttest(<name> SOURCES ... LIBS ... [LABELS ...] [DATA_DIR dir])
# A Qt Test executable that drives real windows on the offscreen platform.
function(kelda_add_qttest name)
    cmake_parse_arguments(ARG "" "DATA_DIR" "SOURCES;LIBS;LABELS" ${ARGN})
    kelda_test_executable(${name} "${ARG_SOURCES}" "Qt6::Test;${ARG_LIBS}" "${ARG_DATA_DIR}")
    if(NOT ARG_LABELS)
        set(ARG_LABELS gui)
    endif()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${KELDA_TEST_OUTPUT_DIR}")
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8")
endfunction()

include(GoogleTest OPTIONAL)

# kelda_add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <folder>)
# A source defining LLVMFuzzerTestOneInput. With KELDA_FUZZ it becomes a libFuzzer program;
# otherwise (with the tests) a plain program that feeds it every file of its corpus once, run by
# CTest, so an input that once crashed fails the normal test run again if its fix is lost.
function(kelda_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(KELDA_FUZZ)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE suite_common_cfg ${ARG_LIBS})
        target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    elseif(KELDA_BUILD_TESTS)
        kelda_test_executable(${name} "${ARG_SOURCES};${PROJECT_SOURCE_DIR}/shared/fuzz/fuzz_replay_main.cpp"
            "${ARG_LIBS}" "")
        add_test(NAME ${name}_corpus COMMAND ${name} "${ARG_CORPUS}" WORKING_DIRECTORY "${KELDA_TEST_OUTPUT_DIR}")
        set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz)
    endif()
endfunction()
