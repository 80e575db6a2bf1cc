#pragma once

// Starting a blocker in a session, as the session's account.

#include "parentallock/guardsessions.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

/// What StartBlocker did: a running process, or why there is none.
struct BlockerStart
{
    pid_t Pid = 0; ///< the blocker's process, a child of the caller; 0 when it was not started
    uint64_t StartTime = 0; ///< the process's start time in /proc (field 22 of its stat), read right after the start
    std::string Error; ///< one sentence when Pid is 0
};

/// The descriptor under which a blocker gets its account's instance lock.
inline constexpr int GuardLockFd = 3;

/**
 * The environment a blocker gets, as NAME=value texts: the session's variables
 * as the session source checked them (see GuardSession::Environment; checked
 * again here by name, so no loader or toolkit variable can slip a library into
 * the blocker), then HOME, USER, LOGNAME and SHELL from the account database
 * rather than from a process the account controls, and a plain PATH.
 */
std::vector<std::string> BlockerEnvironment(const GuardSession& session);

/**
 * Starts @p program with no arguments as a child of this process that runs as
 * the session's account: its groups (as initgroups sets them), group and user
 * id, a session of its own, its home folder as current folder ("/" when that
 * cannot be entered), default signal handling, BlockerEnvironment(), and
 * standard input, output and error on /dev/null (an account must not be able
 * to write lines into the guard's log through its blocker). With @p lockFd
 * (an open instance lock, see OpenInstanceLock) the blocker gets it as
 * descriptor GuardLockFd, named by GuardLockFdVariable in its environment; no
 * other descriptor of the caller reaches it. The caller must
 * be root and must wait for the child when it ends. @p program is never looked
 * up in PATH.
 * @return the child's id once @p program runs in it; otherwise Error says which
 *         step failed (the child has then ended and been waited for)
 */
BlockerStart StartBlocker(const std::string& program, const GuardSession& session, int lockFd = -1);
