#include "shared/platform/fake/PlatBrowserAddressFake.h"

#include <map>

namespace {
std::map<std::string, std::string> g_addresses;
std::vector<std::string> g_reads;
void (*g_hook)() = nullptr;
} // namespace

void PlatBrowserAddressFakeReset()
{
    g_addresses.clear();
    g_reads.clear();
    g_hook = nullptr;
}

void PlatBrowserAddressFakeSet(const std::string& appName, const std::string& address)
{
    g_addresses[appName] = address;
}

void PlatBrowserAddressFakeRemove(const std::string& appName)
{
    g_addresses.erase(appName);
}

void PlatBrowserAddressFakeOnRead(void (*hook)())
{
    g_hook = hook;
}

const std::vector<std::string>& PlatBrowserAddressFakeReads()
{
    return g_reads;
}

bool PlatBrowserAddressStart()
{
    return true;
}

std::string PlatBrowserAddress(const std::vector<std::string>& appNames)
{
    g_reads.push_back(appNames.empty() ? std::string() : appNames.front());
    if (g_hook != nullptr)
        g_hook();
    for (const std::string& name : appNames) {
        const auto it = g_addresses.find(name);
        if (it != g_addresses.end() && !it->second.empty())
            return it->second;
    }
    return {};
}

std::vector<std::string> PlatBrowserAddressApplications()
{
    std::vector<std::string> names;
    for (const auto& entry : g_addresses)
        names.push_back(entry.first);
    return names;
}
