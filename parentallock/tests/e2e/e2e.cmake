# The parental lock end to end: a protected child account, in a session of its own inside
# private namespaces, tries to get rid of its URL blocker and to get past it (the bypass table).
# Needs root, the real browsers and a tray; skipped (77) where any of it is missing.
# parentallock_e2e runs every case under Xvfb; parentallock_e2e_wayland runs the bypass table
# in a headless Weston session with native Wayland browsers.
if(TARGET fenraw32)
    foreach(display IN ITEMS x11 wayland)
        set(name parentallock_e2e)
        set(display_argument)
        if(display STREQUAL "wayland")
            set(name parentallock_e2e_wayland)
            set(display_argument --wayland)
        endif()
        add_test(NAME ${name}
            COMMAND "${CMAKE_CURRENT_LIST_DIR}/run_lock_e2e.sh" ${display_argument}
                    "$<TARGET_FILE:fenraw32>" "$<TARGET_FILE:kelda-guard>" "$<TARGET_FILE:kelda-lock>")
        # Never beside the blocker's own browser tests: two sets of browsers at once would slow both.
        set_tests_properties(${name} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 900
            RESOURCE_LOCK fenraw32_browsers)
    endforeach()
endif()

# The network layer end to end: a protected and an unprotected account's lookups, with a stub
# resolver and a page server inside private namespaces. Needs root, nft, dnsmasq, curl and
# Chromium; skipped (77) where any of it is missing.
add_test(NAME parentallock_network_e2e
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/run_network_e2e.sh"
            "$<TARGET_FILE:kelda-lock>" "$<TARGET_FILE:kelda-resolver>" "$<TARGET_FILE:kelda-guard>")
set_tests_properties(parentallock_network_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)

# The guard's and the resolver's units under a real systemd, process 1 of private namespaces
# that start nothing of the machine's own; switched by kelda-lock. Needs root, systemd, nft and
# dnsmasq; skipped (77) where any of it is missing or systemd cannot run there.
add_test(NAME parentallock_systemd_e2e
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/run_systemd_e2e.sh"
            "$<TARGET_FILE:kelda-lock>" "$<TARGET_FILE:kelda-resolver>" "$<TARGET_FILE:kelda-guard>"
            "${CMAKE_CURRENT_BINARY_DIR}/kelda-guard.service" "${CMAKE_CURRENT_BINARY_DIR}/kelda-resolver.service")
set_tests_properties(parentallock_systemd_e2e PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300)
