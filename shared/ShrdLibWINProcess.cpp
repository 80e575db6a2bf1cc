#include "shared/ShrdLibWINProcess.h"

#include "shared/platform/PlatProcess.h"

std::vector<std::string> ProcessPaths;
std::vector<std::string> ProcessIds;

namespace {
// The latest listing in full, so that ending a process can check that the
// identifier still belongs to the process that was listed.
std::vector<PlatProcessInfo> g_listed;
} // namespace

void ListProcesses()
{
    g_listed = PlatListProcesses();
    ProcessPaths.clear();
    ProcessIds.clear();
    ProcessPaths.reserve(g_listed.size());
    ProcessIds.reserve(g_listed.size());
    for (const PlatProcessInfo& process : g_listed) {
        ProcessPaths.push_back(process.ExePath);
        ProcessIds.push_back(std::to_string(process.Id));
    }
}

bool TerminateProcessById(uint32_t id)
{
    if (id == 0)
        return false;
    for (const PlatProcessInfo& process : g_listed) {
        if (process.Id == id)
            return PlatEndProcess(process.Id, process.StartTime, process.ExePath);
    }
    return false;
}

std::string ProcessFileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}
