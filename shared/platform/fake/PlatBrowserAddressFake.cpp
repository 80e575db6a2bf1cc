/*
 * Plays the desktop's accessibility bus from process-wide variables that tests set and the Plat
 * functions read. Applications live in a map keyed by name, so lookups by name, by process and the
 * listings share the same entries. Address reads are also logged for tests to check. State carries
 * over between tests until the reset function clears it.
 */
#include "shared/platform/fake/PlatBrowserAddressFake.h"

#include <map>

namespace {
struct FakeApp
{
    std::string Address;
    uint32_t ProcessId = 0;
};
std::map<std::string, FakeApp> g_apps;
std::vector<std::string> g_reads;
void (*g_hook)() = nullptr;
PlatAccessibility g_accessibility = PlatAccessibility::On;
int g_switchedOn = 0;
bool g_windowsKnown = false;
bool g_sessionOff = false;
// Stays false when a test merely sets the state to Gone, so reconnecting then keeps failing.
bool g_busComesBack = false;
std::vector<uint32_t> g_showing;
} // namespace

void PlatBrowserAddressFakeReset()
{
    g_apps.clear();
    g_reads.clear();
    g_hook = nullptr;
    g_accessibility = PlatAccessibility::On;
    g_switchedOn = 0;
    g_windowsKnown = false;
    g_showing.clear();
    g_sessionOff = false;
    g_busComesBack = false;
}

void PlatBrowserAddressFakeSet(const std::string& appName, const std::string& address, uint32_t processId)
{
    g_apps[appName] = { address, processId };
}

void PlatBrowserAddressFakeRemove(const std::string& appName)
{
    g_apps.erase(appName);
}

void PlatBrowserAddressFakeOnRead(void (*hook)())
{
    g_hook = hook;
}

const std::vector<std::string>& PlatBrowserAddressFakeReads()
{
    return g_reads;
}

void PlatBrowserAddressFakeSetAccessibility(PlatAccessibility state)
{
    g_accessibility = state;
}

int PlatBrowserAddressFakeSwitchedOn()
{
    return g_switchedOn;
}

bool PlatBrowserAddressStart()
{
    return true;
}

PlatBrowserRead PlatBrowserAddressRead(const std::vector<std::string>& appNames)
{
    g_reads.push_back(appNames.empty() ? std::string() : appNames.front());
    // Runs after the read is logged but before the lookup, so a hook that changes the applications
    // affects this very read.
    if (g_hook != nullptr)
        g_hook();
    for (const std::string& name : appNames) {
        const auto it = g_apps.find(name);
        // An application with an empty address is passed over and the next name gets its turn.
        if (it != g_apps.end() && !it->second.Address.empty())
            return { it->second.Address, it->second.ProcessId };
    }
    return {};
}

std::string PlatBrowserAddress(const std::vector<std::string>& appNames)
{
    return PlatBrowserAddressRead(appNames).Address;
}

std::string PlatBrowserAddressOfProcess(uint32_t processId)
{
    g_reads.push_back("process " + std::to_string(processId));
    for (const auto& [name, app] : g_apps) {
        // Process 0 means unknown, so it matches no entry; if two entries share a process, the
        // first in name order answers.
        if (processId != 0 && app.ProcessId == processId)
            return app.Address;
    }
    return {};
}

std::vector<PlatAccessibleApp> PlatAccessibleApps()
{
    std::vector<PlatAccessibleApp> apps;
    for (const auto& [name, app] : g_apps)
        apps.push_back({ name, app.ProcessId });
    return apps;
}

std::vector<std::string> PlatBrowserAddressApplications()
{
    std::vector<std::string> names;
    for (const auto& entry : g_apps)
        names.push_back(entry.first);
    return names;
}

PlatAccessibility PlatAccessibilityCheck()
{
    return g_accessibility;
}

bool PlatAccessibilitySwitchOn()
{
    ++g_switchedOn;
    g_sessionOff = false;
    // Gone stays Gone here, but clearing the session flag above lets a later reconnect succeed.
    if (g_accessibility == PlatAccessibility::Off)
        g_accessibility = PlatAccessibility::On;
    // The session bus takes it also while the accessibility bus is gone.
    return true;
}

bool PlatAccessibilityReconnect()
{
    // After PlatBrowserAddressFakeSwitchOffEndsBus this returns false until
    // PlatAccessibilitySwitchOn has been called, then the state becomes On.
    if (g_accessibility == PlatAccessibility::Gone && g_busComesBack && !g_sessionOff)
        g_accessibility = PlatAccessibility::On;
    return g_accessibility != PlatAccessibility::Gone;
}

void PlatBrowserAddressFakeSwitchOffEndsBus()
{
    g_accessibility = PlatAccessibility::Gone;
    g_sessionOff = true;
    g_busComesBack = true;
}

std::vector<uint32_t> PlatProcessesShowingWindows(bool* known)
{
    *known = g_windowsKnown;
    return g_showing;
}

void PlatBrowserAddressFakeShowWindows(const std::vector<uint32_t>& processIds)
{
    // Even an empty list counts as known, unlike the state after a reset.
    g_windowsKnown = true;
    g_showing = processIds;
}

bool PlatAccessibilitySessionSwitchedOff()
{
    // The second test covers a session switched off whose state is already Gone rather than Off.
    return g_accessibility == PlatAccessibility::Off || g_sessionOff;
}
