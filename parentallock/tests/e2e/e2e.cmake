# The parental lock end to end: a protected child account, in an X session of its own inside
# private namespaces, tries to get rid of its URL blocker. Needs root, the real browsers and a
# tray; skipped (77) where any of it is missing.
if(TARGET fenraw32)
    add_test(NAME parentallock_e2e
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/run_lock_e2e.sh"
                "$<TARGET_FILE:fenraw32>" "$<TARGET_FILE:kelda-guard>" "$<TARGET_FILE:kelda-lock>")
    # Never beside the blocker's own browser tests: two sets of browsers at once would slow both.
    set_tests_properties(parentallock_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300
        RESOURCE_LOCK fenraw32_browsers)
endif()

# The network layer end to end: a protected and an unprotected account's lookups, with a stub
# resolver and a page server inside private namespaces. Needs root, nft, dnsmasq, curl and
# Chromium; skipped (77) where any of it is missing.
add_test(NAME parentallock_network_e2e
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/run_network_e2e.sh"
            "$<TARGET_FILE:kelda-lock>" "$<TARGET_FILE:kelda-resolver>" "$<TARGET_FILE:kelda-guard>")
set_tests_properties(parentallock_network_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
