# The URL blocker's default blacklist, made at build time from the public lists in this
# folder (see its README for sources and licences). The package installs it beside the
# program; a build folder gets none, so a program run there keeps the list it has.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(FENRAW32_BLACKLIST_SOURCES "${CMAKE_CURRENT_LIST_DIR}")
set(FENRAW32_DEFAULT_BLACKLIST "${CMAKE_CURRENT_BINARY_DIR}/default-blacklist/blacklst.txt")
add_custom_command(OUTPUT "${FENRAW32_DEFAULT_BLACKLIST}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/default-blacklist"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/make_blacklist.py" "${FENRAW32_DEFAULT_BLACKLIST}"
        --domains "${FENRAW32_BLACKLIST_SOURCES}/ut1-derived/pi_blocklist_porn_top1m.list"
                  "${FENRAW32_BLACKLIST_SOURCES}/ut1/mixed_adult/domains"
        --urls "${FENRAW32_BLACKLIST_SOURCES}/ut1/adult/urls"
    DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make_blacklist.py"
        "${FENRAW32_BLACKLIST_SOURCES}/ut1-derived/pi_blocklist_porn_top1m.list"
        "${FENRAW32_BLACKLIST_SOURCES}/ut1/mixed_adult/domains"
        "${FENRAW32_BLACKLIST_SOURCES}/ut1/adult/urls"
    COMMENT "Making the default blacklist"
    VERBATIM)
add_custom_target(fenraw32_default_blacklist ALL DEPENDS "${FENRAW32_DEFAULT_BLACKLIST}")

if(KELDA_BUILD_TESTS)
    kelda_add_gtest(test_defaultblacklist
        SOURCES "${CMAKE_CURRENT_LIST_DIR}/../tests/test_defaultblacklist.cpp"
        LIBS fenraw32_engine_fakes)
    target_compile_definitions(test_defaultblacklist PRIVATE
        DEFAULT_BLACKLIST="${FENRAW32_DEFAULT_BLACKLIST}" BLACKLIST_SOURCE_DIR="${FENRAW32_BLACKLIST_SOURCES}")
    add_dependencies(test_defaultblacklist fenraw32_default_blacklist)
endif()
