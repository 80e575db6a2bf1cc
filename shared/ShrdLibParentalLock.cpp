/*
 * Reads the parental lock from its folder, answers who is protected and which settings are forced,
 * and writes the lock back. The three public readers differ only in what they ask of ReadPolicy
 * for the blacklist. ReadPolicy fetches each file through ReadTrusted, then lets ReadAccounts,
 * ReadForced and ReadNetwork fill one LockPolicy, whose State decides how Protects and ForcedValue
 * answer. A missing policy file leaves the state Absent, while one that fails a check turns it
 * Damaged, so the two cases must stay apart. Writing goes through WriteFileAtomically, once per
 * file.
 */
#include "shared/ShrdLibParentalLock.h"

#include "shared/ShrdLibIni.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kLockSection[] = "Lock";
constexpr char kAccountsKey[] = "Accounts";
constexpr char kForcedSection[] = "Forced";
constexpr char kNetworkKey[] = "Network";
// A policy is a few lines; a larger file is no policy this program wrote.
constexpr off_t kMaxPolicyBytes = 1 << 20;
// 64 << 20 is 67108864 bytes. ReadTrusted refuses only what is larger, so a list of exactly this
// size is still read.
constexpr off_t kMaxBlacklistBytes = 64 << 20;

// Folds only A to Z by adding 32, so 'Y' (89) compares as 'y' (121) whatever the locale; other
// bytes must match exactly. The size test comes first because std::equal takes its length from a
// alone and would otherwise run past a shorter b.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// Strips spaces and tabs at both ends only: for " \tYes " first is 2 and last is 4, so three
// characters from index 2 remain. Text of nothing but blanks gives an empty string.
std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Who may write a file decides whether it can be trusted: only its owner, who
// must be the administrator (or the test's own user).
std::string UntrustedReason(const struct stat& info, uid_t owner, bool folder)
{
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return folder ? "is not a folder" : "is not a regular file";
    if (info.st_uid != owner)
        return "does not belong to the administrator";
    // Mode 0644 masked with the two write bits (0022) gives 0 and passes; 0664 leaves 0020 and is
    // refused. An empty return value means there is no objection.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "may be written by other users";
    return {};
}

// Missing and Untrusted lead to opposite policies: without a file nobody is protected, with a
// refused one everybody but root is. A new failure case must therefore not be reported as Missing.
enum class ReadResult {
    Missing,
    Read,
    Untrusted,
};

// Reads a policy file without following a link someone else could have put
// there, and only when it is trustworthy.
ReadResult ReadTrusted(const std::string& path, uid_t owner, off_t maxBytes, std::string& content, std::string& why)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which ends
    // as Untrusted. O_NONBLOCK keeps the open from waiting for a writer if the name belongs to a
    // FIFO; the check for a regular file below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        why = path + ": " + std::strerror(errno);
        return ReadResult::Untrusted;
    }
    // Closes the descriptor on each of the returns below.
    struct Closer
    {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer { fd };
    struct stat info = {};
    // The open descriptor is examined, not the path, so the checks apply to the very file that is
    // read even if the name is given to another one meanwhile.
    if (::fstat(fd, &info) != 0) {
        why = path + ": " + std::strerror(errno);
        return ReadResult::Untrusted;
    }
    if (const std::string reason = UntrustedReason(info, owner, false); !reason.empty()) {
        why = path + " " + reason;
        return ReadResult::Untrusted;
    }
    if (info.st_size > maxBytes) {
        why = path + " is too large";
        return ReadResult::Untrusted;
    }
    content.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // One read may deliver less than asked for, so the loop goes on from done. An interrupted call
    // is repeated, and a file that shrank after fstat ends the loop early; the resize below then
    // cuts off the unused zero bytes.
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = path + ": " + std::strerror(errno);
            return ReadResult::Untrusted;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return ReadResult::Read;
}

// Empty lines are kept, but a final line break adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void ReadAccounts(const std::string& content, LockPolicy& policy)
{
    const std::string list = IniFindString(content, kLockSection, kAccountsKey, "");
    std::size_t start = 0;
    // With <= an empty list still gets one pass, which yields an empty name and adds nothing.
    // After the last name start becomes size + 1, which ends the loop before substr could be given
    // a position past the end. "anna, ben,,anna" gives anna and ben.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = Trimmed(std::string_view(list).substr(start, end - start));
        if (!name.empty() && std::find(policy.Accounts.begin(), policy.Accounts.end(), name) == policy.Accounts.end())
            policy.Accounts.push_back(std::move(name));
        start = end + 1;
    }
}

void ReadNetwork(const std::string& content, LockPolicy& policy)
{
    const std::string value = Trimmed(IniFindString(content, kLockSection, kNetworkKey, "No"));
    // Only "no" in any letter case switches the layer off. A value such as "maybe" switches it on
    // and also adds a problem; a missing key takes the default "No" passed above.
    policy.Network = !EqualNoCase(value, "no");
    if (policy.Network && !EqualNoCase(value, "yes"))
        policy.Problems.push_back(
            std::string(kNetworkKey) + " has the value \"" + value + "\", neither Yes nor No: the network layer is on");
}

void ReadForced(const std::string& content, LockPolicy& policy)
{
    const auto& keys = LockForceableKeys();
    const auto values = IniFindStrings(content, kForcedSection, keys);
    // values runs parallel to keys, so index i names the same setting in both. Forced thus gets
    // the order of LockForceableKeys, and a key outside that list has no effect. A key without a
    // value stays free and gets no entry.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!values[i])
            continue;
        const std::string value = Trimmed(*values[i]);
        bool on = true;
        if (EqualNoCase(value, "no")) {
            on = false;
        } else if (!EqualNoCase(value, "yes")) {
            // Not a value the policy may hold: the setting is forced the safe way.
            policy.Problems.push_back(
                std::string(keys[i]) + " has the value \"" + value + "\", neither Yes nor No: forced on");
        }
        policy.Forced.emplace_back(std::string(keys[i]), on);
    }
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error, mode_t mode)
{
    // The temporary file lies beside the target because rename can replace a file in one step only
    // within the same filesystem.
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    // The mode given to open is reduced by the umask and ignored for a leftover temporary file, so
    // it is set again here.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure; otherwise the loop could repeat without end.
        ok = wrote > 0;
        if (ok)
            done += static_cast<std::size_t>(wrote);
    }
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close may change errno, so the reason of an earlier failure is kept first. close stands on
    // the left of && below so that it runs even when ok is already false.
    const int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(ok ? errno : savedErrno);
        (void)::unlink(temporary.c_str());
        return false;
    }
    return true;
}

const std::vector<std::string_view>& LockForceableKeys()
{
    static const std::vector<std::string_view> keys = {
        "MonitorInternetExplorer",
        "MonitorMozillaFireFox",
        "MonitorNetscapeNavigator",
        "MonitorOpera",
        "MonitorChromium",
        "UseBlackListDetection",
        "UseKeyWordDetection",
        "URLDenyAccess",
        "RunOnWindowsStart",
        "ShowWarningOnBlockedURL",
        "StatisticsToLogFile",
    };
    return keys;
}

bool LockPolicy::Protects(std::string_view name, uid_t uid) const
{
    // A damaged policy has no accounts read, so the user id alone decides. In the other states the
    // name alone decides, compared with regard to letter case.
    if (State == LockPolicyState::Damaged)
        return uid != 0;
    return std::find(Accounts.begin(), Accounts.end(), name) != Accounts.end();
}

std::optional<bool> LockPolicy::ForcedValue(std::string_view key) const
{
    // Holds for whatever key is asked about, since Forced is empty in a damaged policy.
    if (State == LockPolicyState::Damaged)
        return true;
    for (const auto& [forcedKey, value] : Forced) {
        if (EqualNoCase(forcedKey, key))
            return value;
    }
    return std::nullopt;
}

namespace {

/// How the system blacklist is read with the policy.
enum class BlacklistRead { No, Lines, Text };

LockPolicy ReadPolicy(const std::string& folder, uid_t owner, BlacklistRead withBlacklist, std::string* blacklistText = nullptr)
{
    LockPolicy policy;
    // Adds to the policy by reference and returns a copy of it. It is called before the Read
    // functions run, so Accounts and Forced are still empty in a damaged policy.
    const auto damaged = [&policy](std::string why) {
        policy.State = LockPolicyState::Damaged;
        policy.Problems.push_back(std::move(why) + ": every account but root is protected with every setting on");
        policy.Network = true;
        return policy;
    };

    struct stat folderInfo = {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        return policy;
    std::string content;
    std::string why;
    // The file is looked for before the folder is judged: a folder without lock.ini means no lock,
    // whoever owns that folder.
    switch (ReadTrusted(folder + "/" + LockPolicyFileName, owner, kMaxPolicyBytes, content, why)) {
    case ReadResult::Missing:
        return policy;
    case ReadResult::Untrusted:
        return damaged(why);
    case ReadResult::Read:
        break;
    }
    // Anyone who may write the folder may put a file of their own in place of the policy.
    if (const std::string reason = UntrustedReason(folderInfo, owner, true); !reason.empty())
        return damaged(folder + " " + reason);
    if (content.find('\0') != std::string::npos)
        return damaged(folder + "/" + LockPolicyFileName + " is not a text file");

    policy.State = LockPolicyState::Read;
    ReadAccounts(content, policy);
    ReadForced(content, policy);
    ReadNetwork(content, policy);
    if (withBlacklist == BlacklistRead::No)
        return policy;

    // The accounts and forced settings are in force by now, so a refused blacklist adds a problem
    // but leaves State at Read.
    std::string blacklist;
    switch (ReadTrusted(folder + "/" + LockBlacklistFileName, owner, kMaxBlacklistBytes, blacklist, why)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Untrusted:
        policy.Problems.push_back(why + ": the system blacklist is not used");
        break;
    case ReadResult::Read:
        if (withBlacklist == BlacklistRead::Text)
            *blacklistText = std::move(blacklist);
        else
            policy.SystemBlacklist = SplitLines(blacklist);
        break;
    }
    return policy;
}

} // namespace

LockPolicy ReadLockPolicy(const std::string& folder, uid_t owner)
{
    return ReadPolicy(folder, owner, BlacklistRead::Lines);
}

LockPolicy ReadLockPolicyWithoutBlacklist(const std::string& folder, uid_t owner)
{
    return ReadPolicy(folder, owner, BlacklistRead::No);
}

LockPolicy ReadLockPolicyWithBlacklistText(std::string& blacklistText, const std::string& folder, uid_t owner)
{
    blacklistText.clear();
    return ReadPolicy(folder, owner, BlacklistRead::Text, &blacklistText);
}

// Accounts anna and ben with the network on give "[Lock]", "Accounts=anna,ben", "Network=Yes" and
// "[Forced]" after the opening remark, then one Key=Yes or Key=No line per setting. State,
// Problems and the blacklist are not part of the text.
std::string LockPolicyText(const LockPolicy& policy)
{
    std::string text = "; Parental lock of the URL blocker. Change it with kelda-lock.\n[";
    text += kLockSection;
    text += "]\n";
    text += kAccountsKey;
    text += "=";
    for (std::size_t i = 0; i < policy.Accounts.size(); ++i) {
        if (i > 0)
            text += ",";
        text += policy.Accounts[i];
    }
    // Written only when on, so a policy without the network layer stays as it was.
    if (policy.Network)
        text += std::string("\n") + kNetworkKey + "=Yes";
    text += "\n[";
    text += kForcedSection;
    text += "]\n";
    for (const auto& [key, value] : policy.Forced)
        text += key + "=" + (value ? "Yes" : "No") + "\n";
    return text;
}

bool WriteLockPolicy(const std::string& folder, const LockPolicy& policy, std::string& error)
{
    // A folder that already exists is accepted and keeps its mode; 0755 gives a new one no write
    // permission for others, as ReadPolicy demands.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    std::string blacklist;
    for (const std::string& line : policy.SystemBlacklist)
        blacklist += line + "\n";
    // The blacklist goes first, and if it fails && leaves lock.ini untouched.
    return WriteFileAtomically(folder + "/" + LockBlacklistFileName, blacklist, error)
        && WriteFileAtomically(folder + "/" + LockPolicyFileName, LockPolicyText(policy), error);
}

std::vector<std::pair<std::string, bool>> SafestForcedSettings()
{
    std::vector<std::pair<std::string, bool>> forced;
    for (const std::string_view key : LockForceableKeys())
        forced.emplace_back(std::string(key), true);
    return forced;
}

std::string CurrentAccountName()
{
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no fixed limit, hence the fallback size. pw_name points
    // into this buffer, so the name is returned as a string of its own.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return found->pw_name;
}
