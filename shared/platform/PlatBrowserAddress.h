#pragma once

// Reading the address a running web browser shows, through the desktop's
// accessibility interface. All calls belong on the user-interface thread.

#include <string>
#include <vector>

/**
 * Connects to the desktop's accessibility bus once, and switches accessibility
 * on for the session, as a screen reader does, so that browsers started from
 * now on make their windows readable. A browser started earlier may stay
 * unreadable until it is restarted.
 * Every request is bounded by a short time-out, so a browser that hangs delays
 * a caller by a fraction of a second at most.
 * @return false when no accessibility bus can be reached; every later read then
 *         answers empty.
 */
bool PlatBrowserAddressStart();

/**
 * The address that the most recently active window of a running browser shows:
 * the address of the page loaded in it, or, when no page is loaded, the text of
 * its address field.
 * @param appNames the names under which the browser announces itself on the
 *        accessibility bus ("Firefox", "Chromium", ...), compared exactly.
 * @return the address, or empty when no such browser answers.
 */
std::string PlatBrowserAddress(const std::vector<std::string>& appNames);

/// Names of every application now readable on the accessibility bus, for diagnostics.
std::vector<std::string> PlatBrowserAddressApplications();
