/*
 * Chooses between the program folder and the user's own folders for configuration and log files,
 * and makes a user folder on demand. The path functions only build names; a caller about to write
 * passes the result to PrepareUserFolderOf, which returns a message at the first failure for a
 * folder.
 */
#include "shared/ShrdLibUserFiles.h"

#include "shared/platform/PlatFiles.h"
#include "shared/platform/PlatUserFiles.h"

#include <set>

namespace {

// Folders already reported in this run: a folder that cannot be made is told once.
std::set<std::string>& ReportedFolders()
{
    static std::set<std::string> folders;
    return folders;
}

// Keeps the final slash, because IsUserFolder compares whole folder texts: "/a/b.ini" gives "/a/".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsUserFolder(const std::string& folder)
{
    // The platform folder is empty when there is no home, so an empty folder must not count as a
    // match.
    return !folder.empty() && (folder == PlatUserConfigFolder() || folder == PlatUserStateFolder());
}

} // namespace

std::string ConfigFilePath(const std::string& programFolder, const std::string& name)
{
    if (!PlatUserFilesMode(programFolder))
        return programFolder + name;
    const std::string folder = PlatUserConfigFolder();
    // Without a home there is no better place; the program folder may still be read.
    return (folder.empty() ? programFolder : folder) + name;
}

std::string ConfigFileToRead(const std::string& programFolder, const std::string& name)
{
    const std::string own = ConfigFilePath(programFolder, name);
    // Outside per-user mode both paths are the same, so the result does not depend on the check.
    return PlatFileExists(own) ? own : programFolder + name;
}

std::string LogFilePath(const std::string& programFolder, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || !PlatUserFilesMode(programFolder))
        return name;
    const std::string folder = PlatUserStateFolder();
    return folder.empty() ? name : folder + name;
}

std::string PrepareUserFolderOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    if (!IsUserFolder(folder))
        return {};
    const std::string reason = PlatMakeUserFolder(folder);
    // The folder is recorded only when making it failed, since || stops at an empty reason; insert
    // reports false for one already told.
    if (reason.empty() || !ReportedFolders().insert(folder).second)
        return {};
    return UserFolderMessage(folder, reason);
}

std::string PrepareUserFoldersOf(std::initializer_list<std::string> paths)
{
    std::string messages;
    for (const std::string& path : paths) {
        const std::string message = PrepareUserFolderOf(path);
        // The line break goes between messages, not after the last.
        if (!message.empty())
            messages += (messages.empty() ? "" : "\n") + message;
    }
    return messages;
}

std::string UserFolderMessage(const std::string& folder, const std::string& reason)
{
    std::string shown = folder;
    if (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    return "Unable to use the folder " + shown + ": " + reason
        + ". The program goes on with its defaults; what it would keep there is not saved.";
}
