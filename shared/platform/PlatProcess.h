#pragma once

// Listing running programs and ending one of them.

#include <cstdint>
#include <string>
#include <vector>

/// One running process as the system reports it.
struct PlatProcessInfo
{
    /// Process identifier; never 0.
    uint32_t Id = 0;
    /// When the process started, in the system's own ticks since boot. Together
    /// with Id it names one process: an identifier reused by a later process
    /// comes with a different start time.
    uint64_t StartTime = 0;
    /// Full path of the executable file, or empty when it cannot be read
    /// (another user's process, a kernel thread, a process that ended meanwhile).
    std::string ExePath;
    /// Identifier of the parent process, 0 when unknown.
    uint32_t ParentId = 0;
    /// Real user id of the process.
    uint32_t Uid = 0;
};

/**
 * Lists every process of the system, one row per process, in no particular order.
 * Never fails: processes that cannot be inspected are left out or come with an
 * empty path.
 */
std::vector<PlatProcessInfo> PlatListProcesses();

/**
 * Ends a process at once (it gets no chance to refuse or to clean up), but only
 * when the process behind @p id is still the one a listing reported: it must
 * have the same start time and, when @p exePath is not empty, the same
 * executable. A process that merely inherited a reused identifier is never hit.
 * @param id process identifier; 0 is refused.
 * @param startTime the StartTime of the listed process.
 * @param exePath the ExePath of the listed process, or empty to skip that check.
 * @return true when the process was told to end.
 */
[[nodiscard]] bool PlatEndProcess(uint32_t id, uint64_t startTime, const std::string& exePath);

/**
 * PlatEndProcess, then waits up to @p waitMs for the process to be gone: only a
 * process that no longer runs (ended, or ended and not yet reaped by its
 * parent) counts as ended.
 * @return true when the process was told to end and has ended.
 */
[[nodiscard]] bool PlatEndProcessConfirmed(uint32_t id, uint64_t startTime, const std::string& exePath, int waitMs);

/// Whether the process @p id with the start time @p startTime still runs (ended but not yet reaped counts as gone).
[[nodiscard]] bool PlatProcessRunning(uint32_t id, uint64_t startTime);

/// How long ago a process with the StartTime @p startTime started, in milliseconds (0 when it cannot be told).
[[nodiscard]] int64_t PlatProcessAgeMs(uint64_t startTime);

/**
 * What a process's program file is, by content: its size and a digest of
 * samples spread over the whole file, read through the process itself, so a
 * copy of a program under another name or in another folder has the same
 * identity, and a file replaced since the start does not hide the original.
 * Reads about 1 MB per file and keeps the answers, so asking again for the same
 * file costs a stat call.
 * @return an empty text when the program file cannot be read.
 */
std::string PlatProcessProgramIdentity(uint32_t id);

/// PlatProcessProgramIdentity of a program file given by its path.
std::string PlatProgramFileIdentity(const std::string& path);

/// What PlatLockInstance found.
enum PlatInstanceLock : int {
    PlatInstanceLockTaken = 0, ///< this process holds the lock now, until it ends
    PlatInstanceLockHeld = 1, ///< another running process holds it
    PlatInstanceLockUnusable = 2, ///< no lock file can be had (no folder for it, a read-only folder)
};

/**
 * Takes the exclusive lock named @p name for the rest of this process's life: of
 * any number of processes of this user asking for the same name at the same
 * moment, exactly one gets it. The lock ends with the process, however it ends,
 * so a crashed holder never blocks a later one. Asking again for a name this
 * process holds gives PlatInstanceLockTaken again.
 * The lock file is "<name>.lock" in $XDG_RUNTIME_DIR/kelda/ (made with mode 0700
 * when missing), or in the user's cache folder when that variable is not set.
 */
[[nodiscard]] PlatInstanceLock PlatLockInstance(const std::string& name);
