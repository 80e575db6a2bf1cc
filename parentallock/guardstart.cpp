/*
 * Launches a program under a session's account with fork and exec and tells the caller whether the
 * exec took place. Groups, environment and argument array are built in the parent, so that the
 * child only switches identity, rearranges descriptors and execs. The two processes share a
 * close-on-exec pipe: a failing step writes its number and errno into it, while a successful exec
 * closes it and the parent reads end-of-file. After a reported failure the parent reaps the child
 * itself; after a success the child is left for the caller to wait for.
 */
#include "parentallock/guardstart.h"

#include "shared/ShrdLibGuardLink.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The step at which a child failed, sent to the parent with errno.
enum ChildStep : int {
    // Numbering starts at 1, so the zero the parent's message buffer starts with is no step.
    StepGroups = 1,
    StepGroupId,
    StepUserId,
    StepKeptRoot,
    StepFolder,
    StepLock,
    StepNull,
    StepExec
};

// The default case serves StepExec and also a 0, which the parent holds when it read no message.
const char* StepText(int step)
{
    switch (step) {
    case StepGroups:
        return "could not take on the account's groups";
    case StepGroupId:
        return "could not take on the account's group id";
    case StepUserId:
        return "could not take on the account's user id";
    case StepKeptRoot:
        return "could still become root again after taking on the account's user id";
    case StepFolder:
        return "could enter neither the account's home folder nor /";
    case StepLock:
        return "could not hand over the instance lock";
    case StepNull:
        return "could not open /dev/null";
    default:
        return "could not run the blocker";
    }
}

// getgrouplist fails when the buffer is too small and reports the count it needs. An account in
// 100 groups fails with the 64 entries, gets a buffer of 100 and succeeds on the second attempt.
std::vector<gid_t> AccountGroups(const GuardAccount& account)
{
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(account.Name.c_str(), account.Gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        // Doubling covers a reported count that is no larger than the buffer, which would
        // otherwise repeat the same failing call.
        groups.resize(
            static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count) : groups.size() * 2);
    }
    // After eight failed attempts the account gets its primary group alone: fewer rights than it
    // has, not the guard's own groups.
    return { account.Gid };
}

/// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeBlocker(int report,
    int lockFd,
    const char* program,
    const GuardAccount& account,
    const std::vector<gid_t>& groups,
    char* const* argv,
    char* const* envp)
{
    // The report pipe must not sit where the instance lock goes.
    if (lockFd >= 0 && report == GuardLockFd)
        report = ::fcntl(report, F_DUPFD_CLOEXEC, GuardLockFd + 1);
    // Captures report by value, so it must come after the move above. errno is stored before write
    // can change it, and _exit skips the exit handlers and stdio buffers copied from the guard.
    const auto fail = [report](int step) {
        const int message[2] = { step, errno };
        [[maybe_unused]] const ssize_t sent = ::write(report, message, sizeof(message));
        ::_exit(127);
    };
    // A blocked signal stays blocked across exec, so the guard's mask has to be cleared here.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Exec resets handlers but keeps ignored signals ignored. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    ::setsid();
    // The order is fixed: groups, then group id, then user id. Once the user id is given up, the
    // process no longer has the right to change the other two.
    if (::setgroups(groups.size(), groups.data()) != 0)
        fail(StepGroups);
    if (::setgid(account.Gid) != 0)
        fail(StepGroupId);
    if (::setuid(account.Uid) != 0)
        fail(StepUserId);
    // Called by root, setuid replaces the real, effective and saved ids, so getting back to 0 must
    // fail. If it succeeds, the program must not run.
    if (account.Uid != 0 && ::setuid(0) == 0)
        fail(StepKeptRoot);
    ::umask(022);
    // Done under the account's id, so its own permissions decide whether the home folder can be
    // entered.
    if ((account.Home.empty() || ::chdir(account.Home.c_str()) != 0) && ::chdir("/") != 0)
        fail(StepFolder);
    // The instance lock goes to the descriptor the environment names, before
    // /dev/null could take that number.
    if (lockFd >= 0) {
        // dup2 leaves the copy without close-on-exec. With the lock already at GuardLockFd, dup2
        // would change nothing, so the flag is cleared by hand; otherwise exec would close the
        // lock.
        if (lockFd != GuardLockFd ? ::dup2(lockFd, GuardLockFd) != GuardLockFd
                                  : ::fcntl(GuardLockFd, F_SETFD, 0) != 0)
            fail(StepLock);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        fail(StepNull);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // If the guard ran with a standard descriptor closed, open may have returned 0, 1 or 2, and
    // that one has to stay open.
    if (null > 2)
        ::close(null);
    // Nothing the guard holds open may reach the blocker; the report pipe closes at exec.
    const int firstClosed = lockFd >= 0 ? GuardLockFd + 1 : 3;
    // Descriptors are marked rather than closed, because the report pipe is still needed if execve
    // fails.
    if (::close_range(static_cast<unsigned>(firstClosed), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Used when the kernel refuses close_range or its flag; numbers that are not open just
        // make fcntl fail.
        for (int fd = firstClosed; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program, argv, envp);
    fail(StepExec);
    ::_exit(127); // not reached: fail ends the child
}

} // namespace

std::vector<std::string> BlockerEnvironment(const GuardSession& session)
{
    std::vector<std::string> environment;
    for (const auto& [name, value] : session.Environment) {
        if (IsSessionVariable(name))
            environment.push_back(name + "=" + value);
    }
    environment.push_back("HOME=" + session.Account.Home);
    environment.push_back("USER=" + session.Account.Name);
    environment.push_back("LOGNAME=" + session.Account.Name);
    environment.push_back("SHELL=" + session.Account.Shell);
    // The account's own PATH could put its programs before the system's.
    environment.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
    return environment;
}

BlockerStart StartBlocker(const std::string& program, const GuardSession& session, int lockFd)
{
    BlockerStart result;
    // Checked before anything is created, so this refusal leaves nothing to clean up.
    if (session.Account.Uid == 0 || session.Account.Name.empty()) {
        result.Error = "the guard starts no blocker as root or as an account without a name";
        return result;
    }
    // Everything that allocates happens here, before fork.
    const std::vector<gid_t> groups = AccountGroups(session.Account);
    std::vector<std::string> environment = BlockerEnvironment(session);
    if (lockFd >= 0)
        environment.push_back(std::string(GuardLockFdVariable) + "=" + std::to_string(GuardLockFd));
    // The pointers lead into the strings of environment, which must not grow or change from here
    // until the exec. That is why the lock variable is added first.
    std::vector<char*> envp;
    for (std::string& item : environment)
        envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char* argv[] = { programCopy.data(), nullptr };

    int report[2];
    // Close-on-exec is what makes success visible: without it the running program would keep the
    // write end open and the read below would block.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.Error = std::string("could not make a pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.Error = std::string("could not start a process: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (pid == 0) {
        ::close(report[0]);
        BecomeBlocker(report[1], lockFd, program.c_str(), session.Account, groups, argv, envp.data());
    }
    ::close(report[1]);
    int message[2] = { 0, 0 };
    ssize_t got;
    // Blocks until the child execs or reports. The parent's own write end has to be closed by now,
    // or end-of-file could not arrive.
    do
        got = ::read(report[0], message, sizeof(message));
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == 0) {
        result.Pid = pid; // the pipe closed at exec: the blocker runs
        // Not reaped yet, so the id cannot have gone to another process.
        result.StartTime = ReadProcStartTime("/proc", pid);
        return result;
    }
    // Reaping here leaves no zombie, and the caller gets no process id to wait for.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    result.Error = StepText(message[0]);
    // The errno text is added only for a complete message: StepGroups with EPERM gives "could not
    // take on the account's groups: Operation not permitted".
    if (got == static_cast<ssize_t>(sizeof(message)) && message[1] != 0)
        result.Error += std::string(": ") + std::strerror(message[1]);
    return result;
}
