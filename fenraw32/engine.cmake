# The URL blocker's engine: URL detection, the browser monitor and the ending of
# browsers. Qt-free; the program links fenraw32_engine, the tests link
# fenraw32_engine_fakes, the same sources over the in-memory platform doubles.
find_package(Threads REQUIRED)
# Converts internationalised host names between their Unicode and ASCII ("xn--") forms.
find_package(PkgConfig REQUIRED)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)

set(FENRAW32_ENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fenraw32detect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fenraw32monitor.cpp)

function(fenraw32_engine_library name)
    add_library(${name} STATIC ${FENRAW32_ENGINE_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    # shrdlib_process comes before the process service it calls, so a static
    # link resolves it against the implementation named here.
    target_link_libraries(${name} PUBLIC suite_common_cfg shrdlib_process shrdlib_guardlink plat_files PkgConfig::IDN2 Threads::Threads ${ARGN})
endfunction()

fenraw32_engine_library(fenraw32_engine plat_process plat_browseraddress)
fenraw32_engine_library(fenraw32_engine_fakes plat_process_fake plat_browseraddress_fake)

# Prints what the monitor reads from the running browsers; used by the
# end-to-end test and by hand.
add_executable(fenraw32_probe ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/fenraw32_probe.cpp)
target_link_libraries(fenraw32_probe PRIVATE fenraw32_engine)

if(KELDA_BUILD_TESTS)
    kelda_add_gtest(test_detect
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_detect.cpp
        LIBS fenraw32_engine_fakes)
    kelda_add_gtest(test_monitor
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_monitor.cpp
        LIBS fenraw32_engine_fakes)
    # Each test ends every process of its sleeper's name, so they run one at a time.
    kelda_add_gtest(test_process LOCK fenraw32_test_sleeper
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_process.cpp
        LIBS fenraw32_engine)

    # Real browsers under a private display, session bus and loopback-only
    # network; skipped where browsers or namespaces are missing.
    add_test(NAME fenraw32_e2e
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/run_e2e.sh
                "$<TARGET_FILE:fenraw32_probe>"
                "$<$<TARGET_EXISTS:fenraw32>:$<TARGET_FILE:fenraw32>>")
    set_tests_properties(fenraw32_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
    # The same under a headless Wayland compositor, every client a native Wayland one.
    add_test(NAME fenraw32_e2e_wayland
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/run_e2e.sh --wayland
                "$<TARGET_FILE:fenraw32_probe>"
                "$<$<TARGET_EXISTS:fenraw32>:$<TARGET_FILE:fenraw32>>")
    # Never beside the X11 run: two sets of browsers at once would slow both past their limits.
    set_tests_properties(fenraw32_e2e_wayland PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300
        RESOURCE_LOCK fenraw32_browsers)
    set_tests_properties(fenraw32_e2e PROPERTIES RESOURCE_LOCK fenraw32_browsers)
endif()

if(KELDA_BUILD_BENCHMARKS)
    add_executable(fenraw32_bench ${CMAKE_CURRENT_LIST_DIR}/tests/bench_detect.cpp)
    target_link_libraries(fenraw32_bench PRIVATE fenraw32_engine_fakes)
    target_compile_definitions(fenraw32_bench PRIVATE
        BLACKLIST_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data/blacklists")
endif()
