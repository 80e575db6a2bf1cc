#pragma once

// The parental lock: a policy, written only by the administrator, that names
// the accounts whose URL blocker may not be switched off or weakened, the
// blocker settings forced on them, and a system blacklist in force for them on
// top of their own list.
//
// The policy lives in a folder only root may write (/etc/kelda):
//   lock.ini      [Lock] Accounts=anna,ben
//                 [Forced] <key of fenraw32.ini>=Yes|No, one line per forced setting
//                 [Lock] Network=Yes when the network layer is on (absent: off)
//   blacklst.txt  one address per line, in the blocker's blacklist format
// No policy file means nobody is protected. A policy file that exists but
// cannot be trusted (unreadable, not owned by root, writable by others, not
// text) protects every account but root with every setting forced on: a
// damaged lock must never unlock.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

/// The policy's folder; no setting or environment variable moves it.
inline constexpr char LockPolicyFolder[] = "/etc/kelda";
inline constexpr char LockPolicyFileName[] = "lock.ini";
inline constexpr char LockBlacklistFileName[] = "blacklst.txt";

/// The keys of fenraw32.ini a policy may force, in the order they are written.
const std::vector<std::string_view>& LockForceableKeys();

enum class LockPolicyState {
    Absent, ///< no policy file: nobody is protected
    Read, ///< read and trusted (Problems may still name lines it had to correct)
    Damaged, ///< present but not to be trusted: every account but root is protected, every key forced on
};

struct LockPolicy
{
    LockPolicyState State = LockPolicyState::Absent;
    /// Protected account names, in file order, each once.
    std::vector<std::string> Accounts;
    /// Forced settings: a key of LockForceableKeys() and its value, in file order.
    std::vector<std::pair<std::string, bool>> Forced;
    /// Whether the network layer (filtering resolver and firewall rules) is on for the
    /// protected accounts. A damaged policy, or a value neither Yes nor No, turns it on.
    bool Network = false;
    /// The system blacklist's lines, in file order.
    std::vector<std::string> SystemBlacklist;
    /// What was wrong with the policy, one sentence each, for standard error and the record.
    std::vector<std::string> Problems;

    /// Whether the account @p name (user id @p uid) is protected.
    [[nodiscard]] bool Protects(std::string_view name, uid_t uid) const;
    /// The value the policy forces for @p key, or nothing when the key is free.
    [[nodiscard]] std::optional<bool> ForcedValue(std::string_view key) const;
};

/**
 * Reads the policy in @p folder. Its files count only when they are regular
 * files owned by @p owner and writable by nobody else, in a folder of the same
 * kind; tests pass their own user id.
 */
LockPolicy ReadLockPolicy(const std::string& folder = LockPolicyFolder, uid_t owner = 0);

/**
 * Reads lock.ini of the policy in @p folder as ReadLockPolicy does, but not the
 * system blacklist (left empty): for a look at accounts and switches many times
 * a second without reading a large list each time.
 */
LockPolicy ReadLockPolicyWithoutBlacklist(const std::string& folder = LockPolicyFolder, uid_t owner = 0);

/**
 * Reads the policy in @p folder as ReadLockPolicy does, but hands the system
 * blacklist over as the file's whole text in @p blacklistText (empty when it is
 * missing or not trusted) instead of line by line: for a reader of a list of a
 * million lines that looks at each line once.
 */
LockPolicy ReadLockPolicyWithBlacklistText(
    std::string& blacklistText, const std::string& folder = LockPolicyFolder, uid_t owner = 0);

/// The text of lock.ini for @p policy: its accounts and forced settings.
std::string LockPolicyText(const LockPolicy& policy);

/**
 * Writes lock.ini and blacklst.txt of @p policy into @p folder (made, mode
 * 0755, if missing), each through a temporary file renamed over the old one,
 * mode 0644, so a reader never sees half a policy.
 * @return false with @p error set when a file could not be written; the old
 *         files are then unchanged
 */
bool WriteLockPolicy(const std::string& folder, const LockPolicy& policy, std::string& error);

/**
 * Writes @p content to @p path through a temporary file (never following a
 * link), synced and renamed over the old one, with @p mode, so a reader never
 * sees half a file. @return false with @p error set; the old file is then unchanged
 */
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error, mode_t mode = 0644);

/// The forced settings a newly protected account gets when the policy forces none yet: every key on.
std::vector<std::pair<std::string, bool>> SafestForcedSettings();

/// The name of the account running this program, or an empty text when it has none.
std::string CurrentAccountName();
