// The blocker's link with the parental lock's guard, against a real socket and
// real lock files in folders of the test's own: the instance lock the guard
// hands over, and the beat a protected blocker sends on every monitor tick.

#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32guardlink.h"
#include "fenraw32/fenraw32lock.h"
#include "fenraw32/fenraw32monitor.h"
#include "shared/ShrdLibGuardLink.h"
#include "shared/platform/PlatProcess.h"
#include "shared/platform/fake/PlatProcessFake.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The test plays the guard within the blocker's own process and thread. It drives the monitor by
// hand through tick(), then looks at what reached its end of the socket. The two folders live as
// long as the object, so cleanup() has to empty what one test or row leaves for the next.
class Test_fenraw32guardlink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void acceptedBlockerBeatsOncePerTick();
    void guardThatDidNotStartTheBlockerEndsIt();
    void withoutAGuardTheBlockerRunsAndTriesEveryFiveTicks();
    void lostConnectionIsMadeAgain();
    void guardLockLetsTheBlockerRunWhateverTheAccountHolds();
    void guardLockHeldByAnotherEndsTheBlockerQuietly();
    void descriptorThatIsNotTheGuardsLockChangesNothing_data();
    void descriptorThatIsNotTheGuardsLockChangesNothing();

private:
    void protect(bool on);
    void listenAsGuard();
    int acceptBlocker();
    void tick();
    std::string lockPath() const;
    QTemporaryDir m_policy;
    QTemporaryDir m_run;
    int m_listener = -1;
    // Descriptors put here are closed by cleanup(), which also runs when a check ends the test
    // early.
    std::vector<int> m_fds;
};

namespace {

// The next packet on @p fd, or nothing when none waits.
std::optional<std::string> nextPacket(int fd)
{
    // One byte above the limit, so that a packet that is too long shows as such instead of being
    // cut to an allowed length.
    char buffer[GuardMessageMax + 1];
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0)
        return std::nullopt;
    // A length of zero means the other end has closed, so callers can tell an empty string
    // (closed) from no value (still open, nothing waiting).
    return std::string(buffer, static_cast<std::size_t>(got));
}

bool anotherCopyBoxShown()
{
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.Text.startsWith(QLatin1String("Another copy of FENRA program is running")))
            return true;
    }
    return false;
}

void say(int fd, const char* answer)
{
    // The answer goes out without its closing zero. MSG_NOSIGNAL turns a closed peer into a failed
    // comparison instead of a SIGPIPE that ends the test program.
    QCOMPARE(::send(fd, answer, std::strlen(answer), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(answer)));
}

} // namespace

// Writes a new policy file and loads it at once. Turning protection off still names an account,
// just not the current one.
void Test_fenraw32guardlink::protect(bool on)
{
    const QString path = m_policy.filePath(QStringLiteral("lock.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Lock]\nAccounts=" + (on ? QByteArray::fromStdString(CurrentAccountName()) : "somebody-else") + "\n");
    // Closing flushes the text to disk; the load below would otherwise find an incomplete file.
    file.close();
    // Sets the mode outright, because the one given at creation depends on the umask.
    QCOMPARE(::chmod(path.toLocal8Bit().constData(), 0644), 0);
    LoadBlockerLock();
    QCOMPARE(BlockerLocked(), on);
}

void Test_fenraw32guardlink::listenAsGuard()
{
    // SEQPACKET keeps message borders, so one receive is one message. NONBLOCK lets
    // acceptBlocker() report at once that nobody has connected.
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(m_listener >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = GuardSocketPath(BlockerRunFolder);
    // The address is zeroed and its last byte left alone, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    QCOMPARE(::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // A connection completes as soon as it is queued here, so the blocker can connect in tick()
    // before the same thread accepts it.
    QCOMPARE(::listen(m_listener, 8), 0);
}

// The connection the blocker made since the last call, -1 when none; the kernel names this process as its peer.
int Test_fenraw32guardlink::acceptBlocker()
{
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return -1;
    // Kept before the peer is checked, so that cleanup() closes it even if the check fails.
    m_fds.push_back(fd);
    ucred peer = {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid != ::getpid())
        return -1;
    return fd;
}

void Test_fenraw32guardlink::tick()
{
    // Calls the timer's slot directly, so ticks can be counted without waiting for real time. The
    // main window must exist first.
    QVERIFY(QMetaObject::invokeMethod(frmMAIN, "TimerTimer"));
}

std::string Test_fenraw32guardlink::lockPath() const
{
    return GuardInstanceLockPath(::getuid(), BlockerRunFolder);
}

void Test_fenraw32guardlink::init()
{
    QVERIFY(m_policy.isValid() && m_run.isValid());
    QCOMPARE(::chmod(m_policy.path().toLocal8Bit().constData(), 0755), 0);
    // The folders and the expected owner must be set before protect(), whose load depends on them.
    BlockerLockFolder = m_policy.path().toStdString();
    BlockerLockOwner = ::geteuid();
    BlockerRunFolder = m_run.path().toStdString();
    ResetGuardLink();
    ResetStartUpState();
    ::unsetenv(GuardLockFdVariable);
    protect(false);
}

void Test_fenraw32guardlink::cleanup()
{
    ResetGuardLink();
    // The handlers set by the tests hold a reference to a local counter that is gone by now; a
    // later call would write to a dead variable.
    SetGuardRefusalHandler(nullptr);
    DestroyBlockerWindows();
    for (const int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    ::unsetenv(GuardLockFdVariable);
    // Closing a socket or a lock file leaves its name in the folder. The next bind would fail on
    // the old name, and so would an open with O_EXCL, so the folder is removed and made again.
    QDir(m_run.path()).removeRecursively();
    QDir().mkpath(m_run.path());
    protect(false);
}

void Test_fenraw32guardlink::acceptedBlockerBeatsOncePerTick()
{
    protect(true);
    listenAsGuard();
    CreateTestWindows();
    tick();
    const int guard = acceptBlocker();
    QVERIFY(guard >= 0);
    // Nothing is sent before the guard has answered.
    QVERIFY(!nextPacket(guard));
    say(guard, GuardAnswerAccepted);
    std::optional<uint64_t> last;
    for (int i = 0; i < 3; ++i) {
        // The first of these ticks both takes in the guard's answer and sends a beat.
        tick();
        const std::optional<std::string> packet = nextPacket(guard);
        QVERIFY(packet);
        QVERIFY2(packet->rfind("beat ticks=", 0) == 0, packet->c_str());
        const std::optional<GuardBeat> beat = ParseGuardBeat(*packet);
        QVERIFY2(beat, packet->c_str());
        // Nothing ticks between the send and this line, so the monitor still reports the same
        // values that were sent.
        QCOMPARE(*packet, FormatGuardBeat(MonitorBeat()));
        if (last)
            QCOMPARE(beat->Ticks, *last + 1);
        last = beat->Ticks;
        QVERIFY2(!nextPacket(guard), "one beat per tick");
    }
    // An accepted link is kept: the later ticks made no second connection.
    QCOMPARE(acceptBlocker(), -1);
    QVERIFY(PlatFakeDialogsShown().empty());

    // Released: the link is closed, and the guard hears nothing more.
    protect(false);
    tick();
    // The empty string is the closed connection. No value would mean it is still open, and a text
    // that a beat went out after the release.
    QCOMPARE(nextPacket(guard), std::optional<std::string>(std::string()));
}

void Test_fenraw32guardlink::guardThatDidNotStartTheBlockerEndsIt()
{
    int refusals = 0;
    SetGuardRefusalHandler([&refusals] { ++refusals; });
    listenAsGuard();
    CreateTestWindows();

    // Unprotected: the guard is never asked, so its answer cannot end the blocker.
    protect(false);
    // Six ticks are more than the five between two tries, so a blocker that did ask would have
    // connected by now.
    for (int i = 0; i < 6; ++i)
        tick();
    QCOMPARE(acceptBlocker(), -1);

    protect(true);
    tick();
    const int guard = acceptBlocker();
    QVERIFY(guard >= 0);
    // The answer is queued before the shutdown, so the blocker can still read it on its next tick
    // although the connection has ended.
    say(guard, GuardAnswerNotStarted);
    ::shutdown(guard, SHUT_RDWR);
    tick();
    QCOMPARE(refusals, 1);
    QVERIFY(PlatFakeDialogsShown().empty());
    QCOMPARE(nextPacket(guard).value_or(std::string()), std::string());
}

void Test_fenraw32guardlink::withoutAGuardTheBlockerRunsAndTriesEveryFiveTicks()
{
    int refusals = 0;
    SetGuardRefusalHandler([&refusals] { ++refusals; });
    protect(true);
    CreateTestWindows();
    tick(); // no socket at all: this try fails
    listenAsGuard();
    // The failed try was tick 1. Ticks 2 to 5 stay quiet although the guard now listens, and tick
    // 6 connects.
    for (int i = 0; i < 4; ++i) {
        tick();
        QCOMPARE(acceptBlocker(), -1);
    }
    tick();
    const int guard = acceptBlocker();
    QVERIFY(guard >= 0);
    // A missing guard does not count as a refusal.
    QCOMPARE(refusals, 0);
    QVERIFY(PlatFakeDialogsShown().empty());
}

void Test_fenraw32guardlink::lostConnectionIsMadeAgain()
{
    protect(true);
    listenAsGuard();
    CreateTestWindows();
    tick();
    const int first = acceptBlocker();
    QVERIFY(first >= 0);
    say(first, GuardAnswerAccepted);
    tick();
    QVERIFY(nextPacket(first));
    ::shutdown(first, SHUT_RDWR);
    // A lost connection is made again on the very next tick, without the five-tick wait that
    // follows a failed try.
    tick(); // finds the connection gone
    tick(); // connects again
    const int second = acceptBlocker();
    QVERIFY(second >= 0);
    say(second, GuardAnswerAccepted);
    tick();
    const std::optional<std::string> packet = nextPacket(second);
    QVERIFY(packet && ParseGuardBeat(*packet));
}

void Test_fenraw32guardlink::guardLockLetsTheBlockerRunWhateverTheAccountHolds()
{
    // Opened without O_CLOEXEC, as a descriptor handed over to a started program has to be; the
    // check at the end shows that the blocker sets the flag itself.
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    m_fds.push_back(fd);
    qputenv(GuardLockFdVariable, QByteArray::number(fd));
    // The child holds the account's own lock file, and a copy runs under another name.
    PlatProcessFakeSetInstanceLock(PlatInstanceLockHeld);
    PlatProcessFakeAdd(4343, "/home/child/fenraw32");
    QVERIFY(StartBlocker({}));
    QVERIFY(!anotherCopyBoxShown());
    // The account's own lock is still asked for, so a later copy of the session sees this one.
    QCOMPARE(PlatProcessFakeLocksAsked(), std::vector<std::string> { "fenraw32" });
    // Locked, and kept from the programs the blocker starts.
    const int other = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    m_fds.push_back(other);
    // A flock belongs to the open file and not to the process, so a second open of the same file
    // collides even here. The failure proves that the blocker locked the descriptor it was given.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
    QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    QVERIFY(!qEnvironmentVariableIsSet(GuardLockFdVariable));
}

void Test_fenraw32guardlink::guardLockHeldByAnotherEndsTheBlockerQuietly()
{
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    m_fds.push_back(fd);
    const int other = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    m_fds.push_back(other);
    // The second open plays the other holder and must have the lock before the blocker starts.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    qputenv(GuardLockFdVariable, QByteArray::number(fd));
    QVERIFY(!StartBlocker({}));
    QVERIFY(PlatFakeDialogsShown().empty());
    QVERIFY(!frmMAIN);
    // The start ends before the account's own lock is asked for, which is why no box about another
    // copy appears.
    QVERIFY(PlatProcessFakeLocksAsked().empty());
}

void Test_fenraw32guardlink::descriptorThatIsNotTheGuardsLockChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : { "group may read", "other name", "pipe", "replaced since", "not a number", "not open" })
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void Test_fenraw32guardlink::descriptorThatIsNotTheGuardsLockChangesNothing()
{
    QFETCH(QString, kind);
    const std::string path = lockPath();
    int fd = -1;
    QByteArray value;
    if (kind == QLatin1String("pipe")) {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        m_fds.push_back(ends[1]);
        // The read end is a valid open descriptor, but not a file in the run folder.
        fd = ends[0];
    } else if (kind == QLatin1String("other name")) {
        fd = ::open((BlockerRunFolder + "/instance-mine.lock").c_str(), O_RDWR | O_CREAT, 0600);
    } else {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT, kind == QLatin1String("group may read") ? 0640 : 0600);
        // The umask may take bits away at creation: with 077 the wanted 0640 becomes 0600, and the
        // row would test a proper lock file instead.
        if (kind == QLatin1String("group may read"))
            QCOMPARE(::fchmod(fd, 0640), 0);
    }
    QVERIFY(fd >= 0);
    m_fds.push_back(fd);
    if (kind == QLatin1String("replaced since")) {
        const std::string fresh = BlockerRunFolder + "/fresh";
        const int made = ::open(fresh.c_str(), O_RDWR | O_CREAT, 0600);
        QVERIFY(made >= 0);
        ::close(made);
        // The descriptor still refers to the old file while the path now names the new one, so the
        // two no longer match.
        QCOMPARE(::rename(fresh.c_str(), path.c_str()), 0);
    }
    // With descriptor 7 the "not a number" row passes "7x", which must be refused as a whole and
    // not read as 7.
    value = kind == QLatin1String("not a number") ? QByteArray::number(fd) + "x"
        : kind == QLatin1String("not open")       ? QByteArray("999")
                                                  : QByteArray::number(fd);
    qputenv(GuardLockFdVariable, value);
    // As today: the account's own lock decides, and the box says so.
    PlatProcessFakeSetInstanceLock(PlatInstanceLockHeld);
    // A refused descriptor leaves the variable as it was, so StartBlocker() below meets the same
    // value again.
    QCOMPARE(TakeGuardInstanceLock(), GuardInstanceLock::None);
    QVERIFY(!StartBlocker({}));
    QVERIFY(anotherCopyBoxShown());
    QVERIFY(PlatFakeDialogsShown()[0].Blocks);
    // Neither the flag nor the variable may change, since a descriptor that is not the guard's
    // lock is not the blocker's to alter.
    QVERIFY(!(::fcntl(fd, F_GETFD) & FD_CLOEXEC));
    QCOMPARE(qgetenv(GuardLockFdVariable), value);
}

QTEST_MAIN(Test_fenraw32guardlink)
#include "test_fenraw32guardlink.moc"
