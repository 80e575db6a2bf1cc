// The blocker under the parental lock: a protected account gets the forced
// settings whatever its file and switches say, cannot end or pause the blocker
// from any menu, sees the administrator's notes in both languages and has the
// system blacklist in force; every other account runs as without a lock. The
// "Parental lock" page runs the kelda-lock command for every change.

#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32lock.h"
#include "fenraw32/fenraw32lockpage.h"
#include "fenraw32/fenraw32monitor.h"
#include "fenraw32/fenraw32texts.h"
#include "shared/platform/PlatProgram.h"
#include "shared/platform/fake/PlatBrowserAddressFake.h"
#include "shared/platform/fake/PlatProcessFake.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class Test_fenraw32lock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void unprotectedAccountRunsAsWithoutALock();
    void protectedAccountCannotEndPauseOrWeakenTheBlocker();
    void systemBlacklistIsAlwaysInForceAndShownApart();
    void damagedPolicyLocksWithEverySettingOn();
    void policyChangedWhileRunningTakesEffectAtOnce();
    void startUpMessagesDoNotHoldAProtectedBlocker();
    void protectedBlockerMemoryIsClosedToItsOwnAccount();
    void lockPageRunsTheCommandForEveryChange();
    void aBrowserThatCannotBeReadIsEndedOnlyWhenProtected();

private:
    void writePolicy(const QByteArray& lockIni, const QByteArray& blacklist = {}, mode_t mode = 0644);
    void writeProgramFile(const char* name, const QByteArray& content);
    QTemporaryDir m_policy;
    std::vector<std::string> m_created;
};

namespace {

QWidget* control(const char* name)
{
    return frmSETTINGS->findChild<QWidget*>(QLatin1String(name));
}

QAction* action(const char* name)
{
    return frmMAIN->findChild<QAction*>(QLatin1String(name));
}

QByteArray thisAccount()
{
    return QByteArray::fromStdString(CurrentAccountName());
}

} // namespace

void Test_fenraw32lock::writePolicy(const QByteArray& lockIni, const QByteArray& blacklist, mode_t mode)
{
    for (const auto& [name, content] : { std::pair { "lock.ini", lockIni }, std::pair { "blacklst.txt", blacklist } }) {
        const QString path = m_policy.filePath(QLatin1String(name));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(::chmod(path.toLocal8Bit().constData(), mode), 0);
    }
}

void Test_fenraw32lock::writeProgramFile(const char* name, const QByteArray& content)
{
    const std::string path = PlatProgramFolder() + name;
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    m_created.push_back(path);
}

void Test_fenraw32lock::init()
{
    QVERIFY(m_policy.isValid());
    QCOMPARE(::chmod(m_policy.path().toLocal8Bit().constData(), 0755), 0);
    BlockerLockFolder = m_policy.path().toStdString();
    BlockerLockOwner = ::geteuid();
    ResetStartUpState();
    SetSystemBlacklist({});
    // Every start reads the blacklist beside the program; an empty one keeps the error box away.
    writeProgramFile("blacklst.txt", "userlisted.example\r\n");
}

void Test_fenraw32lock::cleanup()
{
    DestroyBlockerWindows();
    for (const std::string& path : m_created)
        QFile::remove(QString::fromStdString(path));
    m_created.clear();
    QDir(m_policy.path()).removeRecursively();
    QDir().mkpath(m_policy.path());
}

void Test_fenraw32lock::unprotectedAccountRunsAsWithoutALock()
{
    writePolicy("[Lock]\nAccounts=somebody-else\n[Forced]\nUseBlackListDetection=Yes\n", "forbidden.example\n");
    QVERIFY(StartBlocker({ "/BL-" }));
    QVERIFY(!BlockerLocked());
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);
    QVERIFY(!Settings.UseBlackListDetection);
    QVERIFY(SystemBlacklistEntries().empty());
    QVERIFY(!DetectAddress("http://forbidden.example/").Detected() || Settings.UseKeyWordDetection);
    for (const char* name : { "pmAPP_END", "mmAPP_END", "pmSTOP_OR_ENABLE" })
        QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(frmMAIN->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR")).isEmpty());
    QVERIFY(!frmSETTINGS->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR")));
    QVERIFY(control("cbUSE_BLACKLIST")->isEnabled());

    // Exit and Pause work as always.
    QSignalSpy exits(frmMAIN, &TfrmMAIN::exitRequested);
    action("pmSTOP_OR_ENABLE")->trigger();
    QVERIFY(!Settings.MonitoringActive);
    action("pmAPP_END")->trigger();
    QCOMPARE(exits.size(), 1);
}

void Test_fenraw32lock::protectedAccountCannotEndPauseOrWeakenTheBlocker()
{
    // The user's own file switches off what the policy forces on.
    writeProgramFile("fenraw32.ini",
        "[Windows]\r\nUseKeyWordDetection=No\r\nURLDenyAccess=No\r\nStatisticsToLogFile=No\r\n"
        "ShowWarningOnBlockedURL=No\r\n");
    writePolicy("[Lock]\nAccounts=nobody-here," + thisAccount()
        + "\n[Forced]\nUseKeyWordDetection=Yes\nUseBlackListDetection=No\nURLDenyAccess=Yes\n"
          "StatisticsToLogFile=Yes\n");
    const std::vector<std::string> arguments = { "/KW-", "/UNA", "/RP-", "/BL", "/SW", "/FIREFOX-" };
    QVERIFY(StartBlocker(arguments));
    QVERIFY(BlockerLocked());
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 0);

    // Forced values win; free ones follow the file and the switches as always.
    QVERIFY(Settings.UseKeyWordDetection && Settings.URLDenyAccess && Settings.StatisticsToLogFile);
    QVERIFY(!Settings.UseBlackListDetection && !Settings.NoActionChosen);
    QVERIFY(Settings.ShowWarningOnBlockedURL && !Settings.MonitorMozillaFireFox);
    BlockerSettings again = Settings;
    QCOMPARE(EnforceBlockerLock(arguments, again), (std::vector<std::string> { "/KW-", "/UNA", "/RP-", "/BL" }));

    // Exit and Pause are disabled in the tray and the main menu, with the note beside them.
    for (const char* name : { "pmAPP_END", "mmAPP_END", "pmSTOP_OR_ENABLE" })
        QVERIFY2(!action(name)->isEnabled(), name);
    const auto notes = frmMAIN->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR"));
    QCOMPARE(notes.size(), 2);
    QVERIFY(frmMAIN->TrayMenu()->actions().contains(notes[0]) || frmMAIN->TrayMenu()->actions().contains(notes[1]));
    for (QAction* note : notes) {
        QVERIFY(!note->isEnabled());
        QCOMPARE(note->text(), QStringLiteral("Set by the administrator (parental lock)"));
    }
    // Even reached some other way, neither command acts.
    QSignalSpy exits(frmMAIN, &TfrmMAIN::exitRequested);
    QMetaObject::invokeMethod(frmMAIN, "pmAPP_ENDClick");
    QMetaObject::invokeMethod(frmMAIN, "pmSTOP_OR_ENABLEClick");
    QCOMPARE(exits.size(), 0);
    QVERIFY(Settings.MonitoringActive);

    // The settings window: forced controls disabled, free ones not, the note shown.
    for (const char* name : { "cbSRCH_KEYWORDS", "cbUSE_BLACKLIST", "rbNO_ACTION", "rbWINDOW_DENY_ACCESS",
             "cbWRITE_STATISTICS_TO_LOG_FILE", "edLOG_FILE_NAME" })
        QVERIFY2(!control(name)->isEnabled(), name);
    for (const char* name : { "cbSHOW_WARN_DLG", "cbMONITOR_MOZILLA_FIREFOX", "cbLANGUAGE_FILE_NAME" })
        QVERIFY2(control(name)->isEnabled(), name);
    const auto box = [](const char* name) { return frmSETTINGS->findChild<QAbstractButton*>(QLatin1String(name)); };
    QVERIFY(box("cbSRCH_KEYWORDS")->isChecked() && !box("cbUSE_BLACKLIST")->isChecked());
    QVERIFY(box("rbWINDOW_DENY_ACCESS")->isChecked());
    auto* label = frmSETTINGS->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR"));
    QVERIFY(label);
    frmSETTINGS->show();
    QVERIFY(label->isVisible());

    // "Load default" leaves a forced value as the policy has it.
    box("btnLOAD_DEFAULT_SETTINGS")->click();
    QVERIFY(!Settings.UseBlackListDetection && !box("cbUSE_BLACKLIST")->isChecked());
    QVERIFY(Settings.MonitorMozillaFireFox);

    // The notes speak the language applied later.
    LoadLanguageFileNamed(DELIVERED_LANGUAGE_FILE);
    for (QAction* note : notes)
        QCOMPARE(note->text(), QStringLiteral("Vom Administrator festgelegt (Kindersicherung)"));
    QCOMPARE(label->text(), QStringLiteral("Vom Administrator festgelegt (Kindersicherung)"));

    // The session can still end the blocker, log and all.
    frmMAIN->SessionEnding();
    QCOMPARE(exits.size(), 1);
}

void Test_fenraw32lock::systemBlacklistIsAlwaysInForceAndShownApart()
{
    writePolicy("[Lock]\nAccounts=" + thisAccount() + "\n[Forced]\nUseBlackListDetection=No\nUseKeyWordDetection=No\n",
        "Forbidden.example\r\nforbidden.example\n");
    QVERIFY(StartBlocker({}));
    QVERIFY(BlockerLocked());
    // Off for the user's own list, on for the administrator's.
    QVERIFY(!DetectAddress("http://userlisted.example/").Detected());
    const DetectionResult hit = DetectAddress("http://www.FORBIDDEN.example/page");
    QVERIFY(hit.Detected() && hit.ByBlacklist());

    QMetaObject::invokeMethod(frmMAIN, "lblBLACKLISTClick");
    auto* group = frmBLACKLIST->findChild<QGroupBox*>(QStringLiteral("gbSYSTEM_BLACKLIST"));
    QVERIFY(group && group->isVisible());
    QCOMPARE(group->title(), QStringLiteral("Set by the administrator (parental lock)"));
    auto* system = group->findChild<QListWidget*>(QStringLiteral("lbSYSTEM_BLACKLIST"));
    QCOMPARE(system->count(), 2);
    QCOMPARE(system->selectionMode(), QAbstractItemView::NoSelection);
    auto* own = frmBLACKLIST->findChild<QListWidget*>(QStringLiteral("lbBLACKLIST"));
    QCOMPARE(own->count(), 1);
    QCOMPARE(own->item(0)->text(), QStringLiteral("userlisted.example"));
}

void Test_fenraw32lock::damagedPolicyLocksWithEverySettingOn()
{
    writePolicy("[Lock]\nAccounts=\n[Forced]\nUseKeyWordDetection=No\n", {}, 0666);
    QVERIFY(StartBlocker({ "/KW-", "/BL-" }));
    QCOMPARE(BlockerLockPolicy().State, LockPolicyState::Damaged);
    if (::getuid() == 0) {
        // Root is never locked out: the administrator must be able to mend the policy.
        QVERIFY(!BlockerLocked());
        QVERIFY(!Settings.UseKeyWordDetection && action("pmAPP_END")->isEnabled());
        return;
    }
    QVERIFY(BlockerLocked());
    for (const BlockerConfigKey& key : BlockerConfigKeys())
        QVERIFY2(Settings.*key.Field, key.Key);
    QVERIFY(!action("pmAPP_END")->isEnabled());
}

void Test_fenraw32lock::policyChangedWhileRunningTakesEffectAtOnce()
{
    writePolicy("[Lock]\nAccounts=somebody-else\n");
    QVERIFY(StartBlocker({ "/KW-" }));
    QVERIFY(!BlockerLocked());
    const auto refresh = [] { return RefreshBlockerLock(frmMAIN, frmSETTINGS, &MirrorSettingsIntoWindow); };
    QVERIFY(!refresh());
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);

    // Protected while running: locked at once, with the policy's settings and list.
    writePolicy("[Lock]\nAccounts=" + thisAccount() + "\n[Forced]\nUseKeyWordDetection=Yes\n", "late.example\n");
    QVERIFY(refresh());
    QVERIFY(BlockerLocked() && Settings.UseKeyWordDetection);
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 0);
    QVERIFY(frmSETTINGS->findChild<QAbstractButton*>(QStringLiteral("cbSRCH_KEYWORDS"))->isChecked());
    QVERIFY(!action("pmAPP_END")->isEnabled() && !control("cbSRCH_KEYWORDS")->isEnabled());
    QVERIFY(DetectAddress("http://late.example/").Detected());

    // A new entry of the administrator's list counts at once; the note is not doubled.
    writePolicy("[Lock]\nAccounts=" + thisAccount() + "\n[Forced]\nUseKeyWordDetection=Yes\n",
        "late.example\nlater.example\n");
    QVERIFY(refresh());
    QVERIFY(DetectAddress("http://later.example/").ByBlacklist());
    QCOMPARE(frmMAIN->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR")).size(), 2);

    // Released: everything is given back at once.
    writePolicy("[Lock]\nAccounts=somebody-else\n", "late.example\n");
    QVERIFY(refresh());
    QVERIFY(!BlockerLocked());
    QCOMPARE(::prctl(PR_GET_DUMPABLE), 1);
    QVERIFY(action("pmAPP_END")->isEnabled() && action("pmSTOP_OR_ENABLE")->isEnabled());
    QVERIFY(control("cbSRCH_KEYWORDS")->isEnabled());
    QVERIFY(frmMAIN->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR")).isEmpty());
    QVERIFY(!frmSETTINGS->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR")));
    QVERIFY(SystemBlacklistEntries().empty());
    for (QAction* item : frmMAIN->TrayMenu()->actions())
        QVERIFY(!item->isSeparator() || item != frmMAIN->TrayMenu()->actions().last());
}

void Test_fenraw32lock::startUpMessagesDoNotHoldAProtectedBlocker()
{
    // The account's own blacklist cannot be read: the box must not keep its monitor from running.
    QFile::remove(QString::fromStdString(PlatProgramFolder() + "blacklst.txt"));
    writePolicy("[Lock]\nAccounts=" + thisAccount() + "\n");
    QVERIFY(StartBlocker({}));
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].Text, QStringLiteral("Unable to load BLACKLIST file!"));
    QVERIFY(!PlatFakeDialogsShown()[0].Blocks);
}

namespace {

// The account the attacker's processes run as: this one, or "nobody" when the
// tests run as root, whom no memory is ever closed to.
struct Attacker
{
    uid_t Uid;
    gid_t Gid;
    QByteArray Name;
};

Attacker attacker()
{
    if (::geteuid() != 0)
        return { ::geteuid(), ::getegid(), thisAccount() };
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? Attacker { nobody->pw_uid, nobody->pw_gid, "nobody" } : Attacker { 0, 0, {} };
}

// In a child after fork: becomes the attacker's account (only async-signal-safe calls).
bool becomeAttacker(const Attacker& who)
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(who.Gid) == 0 && ::setuid(who.Uid) == 0;
}

// A process of the attacker's account that tries to open @p pid's memory for writing.
// @return the errno of the refusal, 0 when it was opened
int openMemoryAs(const Attacker& who, pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    const pid_t child = ::fork();
    if (child == 0) {
        if (!becomeAttacker(who))
            ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

} // namespace

void Test_fenraw32lock::protectedBlockerMemoryIsClosedToItsOwnAccount()
{
    // A process of the protected account, started as the blocker starts,
    // attacked by another process of the same account through /proc/PID/mem.
    const Attacker who = attacker();
    if (who.Name.isEmpty())
        QSKIP("no unprivileged account to play the child");
    const QByteArray probe = QByteArrayLiteral(LOCK_PROBE);
    const QByteArray owner = QByteArray::number(::geteuid());
    const QByteArray folder = m_policy.path().toLocal8Bit();
    for (const bool isProtected : { true, false }) {
        writePolicy("[Lock]\nAccounts=" + (isProtected ? who.Name : QByteArray("somebody-else")) + "\n");
        int toProbe[2];
        int fromProbe[2];
        QCOMPARE(::pipe2(toProbe, O_CLOEXEC), 0);
        QCOMPARE(::pipe2(fromProbe, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The probe reads the policy, answers, and runs until its input closes.
            ::dup2(toProbe[0], 0);
            ::dup2(fromProbe[1], 1);
            if (!becomeAttacker(who))
                ::_exit(127);
            const char* argv[] = { probe.constData(), folder.constData(), owner.constData(), nullptr };
            ::execv(probe.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(toProbe[0]);
        ::close(fromProbe[1]);
        char answer[32] = {};
        const ssize_t got = ::read(fromProbe[0], answer, sizeof(answer) - 1);
        const QByteArray said = QByteArray(answer, got > 0 ? static_cast<int>(got) : 0).trimmed();
        const int refusal = openMemoryAs(who, pid);
        ::close(toProbe[1]);
        ::close(fromProbe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        QCOMPARE(said, isProtected ? QByteArray("protected") : QByteArray("unprotected"));
        if (isProtected)
            QCOMPARE(refusal, EACCES);
        else
            QCOMPARE(refusal, 0); // the same attack works on an unprotected account: the probe is fair
    }
}

void Test_fenraw32lock::lockPageRunsTheCommandForEveryChange()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    CreateTestWindows();
    ProgramFolder = program.path().toStdString() + "/";
    auto* page = frmSETTINGS->findChild<TfrmLOCK_PAGE*>();
    QVERIFY(page);
    auto* status = page->findChild<QPlainTextEdit*>(QStringLiteral("mmLOCK_STATUS"));
    auto* protect = page->findChild<QPushButton*>(QStringLiteral("btnLOCK_PROTECT"));

    // Without the command the page says so and offers nothing.
    page->Refresh();
    QVERIFY(status->toPlainText().contains(page->CommandPath()));
    QVERIFY(!protect->isEnabled());

    // A stand-in for the command: it notes each call, and refuses "release".
    const QString calls = program.filePath(QStringLiteral("calls"));
    QFile script(page->CommandPath());
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + calls.toLocal8Bit()
        + "\"; echo >> \"" + calls.toLocal8Bit()
        + "\"\ncase \"$1\" in status) echo 'Protected accounts: anna';; release) echo 'not allowed'; exit 2;; esac\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    auto* tabs = frmSETTINGS->findChild<QTabWidget*>(QStringLiteral("tnSETTINGS"));
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->tabText(3), QStringLiteral("Parental lock"));
    frmSETTINGS->show();
    tabs->setCurrentIndex(3);
    QTRY_VERIFY(!page->Busy() && status->toPlainText().contains(QStringLiteral("Protected accounts: anna")));
    QVERIFY(protect->isEnabled());

    // Typed text goes to the command as one argument, never through a shell.
    page->findChild<QComboBox*>(QStringLiteral("cbLOCK_ACCOUNT"))->setEditText(QStringLiteral("anna; touch x"));
    QSignalSpy done(page, &TfrmLOCK_PAGE::commandFinished);
    protect->click();
    QTRY_VERIFY(done.size() >= 1 && !page->Busy());
    page->findChild<QLineEdit*>(QStringLiteral("edLOCK_ADDRESS"))->setText(QStringLiteral("  bad.example "));
    page->findChild<QPushButton*>(QStringLiteral("btnLOCK_BLOCK"))->click();
    QTRY_VERIFY(done.size() >= 2 && !page->Busy());
    page->findChild<QPushButton*>(QStringLiteral("btnLOCK_RELEASE"))->click();
    QTRY_VERIFY(done.size() >= 3 && !page->Busy());
    // The network layer's box runs the command and then shows the policy, which the stand-in left off.
    auto* network = page->findChild<QCheckBox*>(QStringLiteral("cbLOCK_NETWORK"));
    QVERIFY(network && !network->isChecked() && network->isEnabled());
    network->click();
    QTRY_VERIFY(done.size() >= 4 && !page->Busy());
    QVERIFY(!network->isChecked());

    const QStringList lines = QString::fromLocal8Bit(ReadWholeFile(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines,
        (QStringList { "status|", "protect|anna; touch x|", "status|", "block|bad.example|", "status|", "release|anna; touch x|",
            "status|", "network|on|", "status|" }));
    QVERIFY(!QFile::exists(program.filePath(QStringLiteral("x"))));
    // The refusal is shown with the command's own words.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QVERIFY(PlatFakeDialogsShown()[0].Text.contains(QStringLiteral("not allowed")));
}


void Test_fenraw32lock::aBrowserThatCannotBeReadIsEndedOnlyWhenProtected()
{
    // A copy of Chromium under another name, started with its accessibility off.
    PlatProcessFakeSetIdentity("/usr/lib/chromium/chromium", "chromium program");
    PlatProcessFakeSetIdentity("/home/child/nb/notabrowser", "chromium program");
    const auto startCopy = [] {
        PlatProcessInfo copy;
        copy.Id = 777;
        copy.ExePath = "/home/child/nb/notabrowser";
        copy.ParentId = 1;
        copy.Uid = ::getuid();
        PlatProcessFakeAddProcess(copy);
        PlatBrowserAddressFakeShowWindows({ 777 });
    };
    const auto ticksOverTheLimit = [] {
        QMetaObject::invokeMethod(frmMAIN, "TimerTimer");
        QTest::qWait(static_cast<int>(UnreadableLimitMs) + 100);
        QMetaObject::invokeMethod(frmMAIN, "TimerTimer");
    };

    writePolicy("[Lock]\nAccounts=somebody-else\n");
    QVERIFY(StartBlocker({}));
    startCopy();
    ticksOverTheLimit();
    QVERIFY2(PlatProcessFakeEnded().empty(), "an unprotected account's browsers are left alone");
    DestroyBlockerWindows();

    writePolicy("[Lock]\nAccounts=" + thisAccount() + "\n");
    QVERIFY(StartBlocker({}));
    QVERIFY(BlockerLocked());
    ticksOverTheLimit();
    QCOMPARE(PlatProcessFakeEnded(), std::vector<uint32_t> { 777 });
    QVERIFY(frmBLOCKED_URL_DLG->isVisible());
    QCOMPARE(frmBLOCKED_URL_DLG->findChild<QLabel*>(QStringLiteral("lblBLOCKED_APP"))->text(),
        QStringLiteral("Application: Chromium"));
    QVERIFY(!frmBLOCKED_URL_DLG->findChild<QLabel*>(QStringLiteral("lblBLOCKED_URL_STR"))->isVisible());
    QCOMPARE(frmBLOCKED_URL_DLG->findChild<QLabel*>(QStringLiteral("lblATTEMPT_TO_ACCESS_URL_BLOCKED"))->text(),
        QStringLiteral("FENRA could not read the address this browser shows, so it was ended. Start it again normally."));
    const GuardBeat beat = MonitorBeat();
    QCOMPARE(beat.Browsers, 0u);
    QVERIFY(!beat.Blind);

    // The next block shows the usual lines again.
    BlockInRunningBrowser("Opera", { "opera" }, "http://listed.example/", true, false);
    QVERIFY(frmBLOCKED_URL_DLG->findChild<QLabel*>(QStringLiteral("lblBLOCKED_URL_STR"))->isVisible());
    QCOMPARE(frmBLOCKED_URL_DLG->findChild<QLabel*>(QStringLiteral("lblATTEMPT_TO_ACCESS_URL_BLOCKED"))->text(),
        QStringLiteral("An attempt to access Internet locality was denied by FENRA. Application terminated."));
}

QTEST_MAIN(Test_fenraw32lock)
#include "test_fenraw32lock.moc"
