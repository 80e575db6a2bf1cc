#pragma once

// Reading the address a running web browser shows, through the desktop's
// accessibility interface. All calls belong on the user-interface thread.

#include <cstdint>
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

/// What one read found: the address, and the process that owns the window it came from.
struct PlatBrowserRead
{
    std::string Address;
    /// The owner of the accessible application whose window answered; 0 when unknown.
    uint32_t ProcessId = 0;
};

/// PlatBrowserAddress, with the process that owns the window that answered.
PlatBrowserRead PlatBrowserAddressRead(const std::vector<std::string>& appNames);

/// One application on the accessibility bus.
struct PlatAccessibleApp
{
    std::string Name;
    /// Its process, as the accessibility bus knows the sender (0 when unknown).
    uint32_t ProcessId = 0;
};

/// Every application now on the accessibility bus but this program.
std::vector<PlatAccessibleApp> PlatAccessibleApps();

/**
 * The address that the application owned by process @p processId shows (its
 * active window, else the one it had active last, else its first), read the way
 * PlatBrowserAddress reads it; empty when that process has no readable window.
 */
std::string PlatBrowserAddressOfProcess(uint32_t processId);

/// How the session's accessibility stands.
enum class PlatAccessibility
{
    On, ///< switched on, and its bus answers this program
    Off, ///< switched off (org.a11y.Status IsEnabled is false)
    Gone, ///< no accessibility bus answers this program (it ended, or never ran)
};

/// Asks the session bus and the accessibility bus how accessibility stands now.
PlatAccessibility PlatAccessibilityCheck();

/// Whether the session bus says accessibility is switched off (asked even when its bus has gone).
bool PlatAccessibilitySessionSwitchedOff();

/// Switches the session's accessibility on again. @return whether the session bus took it.
bool PlatAccessibilitySwitchOn();

/**
 * After the accessibility bus this program used has gone: connects anew to the
 * one the session bus names now (asking it starts a new one where the session
 * can). @return whether browsers can be read again.
 */
bool PlatAccessibilityReconnect();

/**
 * The processes that show a window on the X display of this session ($DISPLAY;
 * under Wayland, the X server of X programs): the _NET_WM_PID of every
 * top-level window that is mapped.
 * @param known set false when no X display can be asked (then the answer is empty)
 */
std::vector<uint32_t> PlatProcessesShowingWindows(bool* known);
