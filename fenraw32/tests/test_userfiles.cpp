// Where the blocker keeps its files: beside the program in a build folder, in the
// user's own folders when installed for everyone (the program folder holds the
// marker "user-files" and stays untouched).

#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32texts.h"
#include "shared/platform/fake/PlatProcessFake.h"
#include "shared/platform/fake/PlatProgramFake.h"
#include "shared/tests/userfilestest.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace fs = std::filesystem;

// Runs the blocker against a throwaway folder tree and checks which files it reads and writes,
// with and without the installed marker. Before each test the program folder is seeded with a list
// and a settings file whose values differ from the defaults, so the loaded settings and entries
// reveal their source. A test arranges the sandbox first, because the start looks at the marker
// and the folders, then starts the blocker, saves through the real windows and compares the files
// and the recorded dialogs. The sandbox and the blocker's global state are shared by all steps of
// one test and renewed for the next.
class Test_userfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void buildFolderKeepsEveryFileBesideTheProgram();
    void installedStartReadsTheUsersFiles_data();
    void installedStartReadsTheUsersFiles();
    void installedSavesGoToTheUsersFiles();
    void pipesInPlaceOfTheUsersFilesDoNotHoldTheStart();
    void autostartEntryOfTheUsersOwnWhenTheMachineWideFolderIsClosed();
    void autostartMachineWideWhenThatFolderMayBeWritten();
    void foldersThatCannotBeMadeAreToldOnceAndTheDefaultsUsed();

private:
    bool start();
    void saveEverything();
    QStringList messageTexts() const;
    // Made anew in init and dropped in cleanup, so no test sees files that another one wrote.
    std::unique_ptr<UserFilesSandbox> m_box;
};

namespace {

// The two lists name different hosts, so a single loaded entry tells which file it came from. The
// CRLF is part of the file only; loaded entries come without it.
constexpr char kShippedList[] = "//shipped.example/\r\n";
constexpr char kOwnList[] = "//own.example/\r\n";

// Plain concatenation: it relies on Program() ending in a slash.
std::string programFile(const UserFilesSandbox& box, const char* name)
{
    return box.Program() + name;
}

} // namespace

void Test_userfiles::init()
{
    m_box = std::make_unique<UserFilesSandbox>();
    QVERIFY(m_box->Valid());
    PlatFakeSetProgramFolder(m_box->Program());
    ResetStartUpState();
    // What an installed program folder holds: the shipped list and the administrator's settings.
    UserFilesSandbox::WriteFile(programFile(*m_box, "blacklst.txt"), kShippedList);
    // No is the opposite of the default, so MonitorOpera is false only when this very file was
    // read.
    UserFilesSandbox::WriteFile(programFile(*m_box, "fenraw32.ini"), "[Windows]\r\nMonitorOpera=No\r\n");
}

// Qt Test calls this after each test and each data row, also after a failed one. The windows go
// first, while the sandbox they worked with still exists.
void Test_userfiles::cleanup()
{
    DestroyBlockerWindows();
    PlatFakeSetProgramFolder({});
    m_box.reset();
}

bool Test_userfiles::start()
{
    const bool started = StartBlocker({});
    // The log goes where its default name leads.
    frmSETTINGS->findChild<QLineEdit*>(QStringLiteral("edLOG_FILE_NAME"))->setText(QStringLiteral("fenraw32.log"));
    return started;
}

// Saves the settings, an edited blacklist and, at the exit command, the log.
void Test_userfiles::saveEverything()
{
    // The order matters to the callers: they compare the dialogs as a list, settings message
    // before blacklist message.
    frmSETTINGS->findChild<QPushButton*>(QStringLiteral("btnSAVE_SETTINGS"))->click();
    frmBLACKLIST->show();
    frmBLACKLIST->findChild<QPushButton*>(QStringLiteral("btnSAVE"))->click();
    frmBLACKLIST->hide();
    // The slot is called by its name, so renaming it still compiles and fails only at run time. In
    // the same thread the call is direct, so the log can be checked as soon as it returns.
    QMetaObject::invokeMethod(frmMAIN, "pmAPP_ENDClick");
}

// Gives the texts in the order shown. Comparing the whole list also catches a dialog too many.
QStringList Test_userfiles::messageTexts() const
{
    QStringList texts;
    for (const auto& shown : PlatFakeDialogsShown())
        texts << shown.Text;
    return texts;
}

void Test_userfiles::buildFolderKeepsEveryFileBesideTheProgram()
{
    // A working folder apart from the program folder separates two cases: the settings are saved
    // beside the program, while the log's relative name leads to the current folder.
    const fs::path work = m_box->Root() / "work";
    fs::create_directories(work);
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    QVERIFY(start());
    QVERIFY(!Settings.MonitorOpera);
    QCOMPARE(BlacklistEntries().size(), size_t(1));
    QCOMPARE(std::string(BlacklistEntries()[0]), std::string("//shipped.example/"));
    saveEverything();
    fs::current_path(previous);

    QCOMPARE(messageTexts(),
        QStringList(
            { QStringLiteral("Configuration file fenraw32.ini saved."), QStringLiteral("BLACKLIST file saved.") }));
    // The seeded file lacks this key, so finding it proves that the save rewrote the file.
    QVERIFY(UserFilesSandbox::ReadFile(programFile(*m_box, "fenraw32.ini")).find("StatisticsToLogFile=Yes")
        != std::string::npos);
    QVERIFY(fs::exists(work / "fenraw32.log"));
    QVERIFY(!fs::exists(m_box->Home() / ".config"));
    QVERIFY(!fs::exists(m_box->Home() / ".local"));
}

void Test_userfiles::installedStartReadsTheUsersFiles_data()
{
    QTest::addColumn<bool>("ownFiles");
    QTest::newRow("first start: defaults and the shipped list") << false;
    QTest::newRow("the user's settings and list") << true;
}

void Test_userfiles::installedStartReadsTheUsersFiles()
{
    QFETCH(bool, ownFiles);
    m_box->MarkInstalled();
    if (ownFiles) {
        // Only one key is given; MonitorOpera is left out and must keep its default.
        UserFilesSandbox::WriteFile(m_box->Config() / "fenraw32.ini", "[Windows]\r\nUseKeyWordDetection=No\r\n");
        UserFilesSandbox::WriteFile(m_box->Config() / "blacklst.txt", kOwnList);
    }
    QVERIFY(start());
    QVERIFY(PlatFakeDialogsShown().empty());
    // The administrator's file in the program folder is not the user's.
    QVERIFY(Settings.MonitorOpera);
    // First row: no file, so the default true. Second row: the user's No, so false.
    QCOMPARE(Settings.UseKeyWordDetection, !ownFiles);
    // Still one entry when both lists exist: the user's list replaces the shipped one and is not
    // merged with it.
    QCOMPARE(BlacklistEntries().size(), size_t(1));
    QCOMPARE(std::string(BlacklistEntries()[0]), std::string(ownFiles ? "//own.example/" : "//shipped.example/"));
    // The folders are made at start, for the user alone; one that is there stays as it is.
    if (!ownFiles)
        QCOMPARE(UserFilesSandbox::Mode(m_box->Config()), 0700);
    // Neither row touches this folder beforehand, so its mode is checked in both.
    QCOMPARE(UserFilesSandbox::Mode(m_box->State()), 0700);
}

void Test_userfiles::installedSavesGoToTheUsersFiles()
{
    m_box->MarkInstalled();
    QVERIFY(start());
    saveEverything();

    QCOMPARE(messageTexts(),
        QStringList(
            { QStringLiteral("Configuration file fenraw32.ini saved."), QStringLiteral("BLACKLIST file saved.") }));
    // Yes comes from the defaults; a value taken over from the program folder would be No.
    QVERIFY(UserFilesSandbox::ReadFile(m_box->Config() / "fenraw32.ini").find("MonitorOpera=Yes") != std::string::npos);
    // The list loaded from the program folder is written out as the user's own copy, CRLF
    // included.
    QCOMPARE(UserFilesSandbox::ReadFile(m_box->Config() / "blacklst.txt"), std::string("//shipped.example/\r\n"));
    QVERIFY(UserFilesSandbox::ReadFile(m_box->State() / "fenraw32.log").find("Fenra for Windows 95-XP")
        != std::string::npos);
    // Nothing in the program folder changed.
    QCOMPARE(UserFilesSandbox::ReadFile(programFile(*m_box, "blacklst.txt")), std::string(kShippedList));
    QCOMPARE(UserFilesSandbox::ReadFile(programFile(*m_box, "fenraw32.ini")),
        std::string("[Windows]\r\nMonitorOpera=No\r\n"));
    QVERIFY(!fs::exists(programFile(*m_box, "fenraw32.log")));
}

void Test_userfiles::pipesInPlaceOfTheUsersFilesDoNotHoldTheStart()
{
    // The account's own settings, list and language file made named pipes
    // nobody writes: each is a file that cannot be read, and the start goes on.
    m_box->MarkInstalled();
    // mkfifo makes no parent folders, so this one must exist first.
    fs::create_directories(m_box->Config());
    const fs::path language = m_box->Config() / "deutsch.fnd";
    // Opening a pipe for reading normally blocks until a writer appears, which would hang a
    // careless start.
    for (const fs::path& pipe : { m_box->Config() / "fenraw32.ini", m_box->Config() / "blacklst.txt", language })
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    // A read that waits ends the test by SIGALRM instead of holding it.
    ::alarm(20);
    // The result is checked only after the alarm is cancelled, since a failing QVERIFY returns at
    // once and would leave it running into later tests.
    const bool started = StartBlocker({ "/LNF=" + language.string() });
    ::alarm(0);
    QVERIFY(started);
    // Only the list is reported; unreadable settings and language files pass without a message.
    QCOMPARE(messageTexts(), QStringList({ QStringLiteral("Unable to load BLACKLIST file!") }));
    // As without a settings file of the user's own: everything on, the built-in texts.
    QVERIFY(Settings.MonitorOpera && Settings.UseKeyWordDetection && Settings.UseBlackListDetection);
    QCOMPARE(Txt("DlgUnableToOpenBlackListFile"), QStringLiteral("Unable to load BLACKLIST file!"));
}

void Test_userfiles::autostartEntryOfTheUsersOwnWhenTheMachineWideFolderIsClosed()
{
    m_box->MarkInstalled();
    // Not even root can make a folder below a plain file.
    UserFilesSandbox::WriteFile(m_box->Root() / "plain", "");
    ::setenv("XDG_CONFIG_DIRS", (m_box->Root() / "plain" / "xdg").c_str(), 1);
    const fs::path entry = m_box->Home() / ".config" / "autostart" / "fenra-pornographic-url-blocker.desktop";
    QVERIFY(start());
    // The box is ticked without any click, so the first save already has to write the entry.
    QVERIFY(frmSETTINGS->findChild<QCheckBox*>(QStringLiteral("cbLAUNCH_APP_ON_WIN_START"))->isChecked());

    frmSETTINGS->findChild<QPushButton*>(QStringLiteral("btnSAVE_SETTINGS"))->click();
    // The newlines on both sides make this match the complete line, with the path in quotes.
    QVERIFY(
        UserFilesSandbox::ReadFile(entry).find("\nExec=\"" + m_box->Program() + "fenraw32\"\n") != std::string::npos);

    // The click clears the box; the save after it removes the entry.
    frmSETTINGS->findChild<QCheckBox*>(QStringLiteral("cbLAUNCH_APP_ON_WIN_START"))->click();
    frmSETTINGS->findChild<QPushButton*>(QStringLiteral("btnSAVE_SETTINGS"))->click();
    QVERIFY(!fs::exists(entry));
    QCOMPARE(messageTexts(),
        QStringList({ QStringLiteral("Configuration file fenraw32.ini saved."),
            QStringLiteral("Configuration file fenraw32.ini saved.") }));
}

void Test_userfiles::autostartMachineWideWhenThatFolderMayBeWritten()
{
    m_box->MarkInstalled();
    QVERIFY(start());
    frmSETTINGS->findChild<QPushButton*>(QStringLiteral("btnSAVE_SETTINGS"))->click();
    QVERIFY(fs::exists(m_box->Root() / "xdg" / "autostart" / "fenra-pornographic-url-blocker.desktop"));
    // The entry goes to one place only: with the machine-wide one written, the user gets none.
    QVERIFY(!fs::exists(m_box->Home() / ".config" / "autostart"));
}

void Test_userfiles::foldersThatCannotBeMadeAreToldOnceAndTheDefaultsUsed()
{
    m_box->MarkInstalled();
    // Must come before the start: it puts a plain file where the home folder was, so making
    // folders below it fails with ENOTDIR.
    m_box->BreakHome();
    QVERIFY(start());

    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const QString tail
        = QStringLiteral(". The program goes on with its defaults; what it would keep there is not saved.");
    // One list element: both folders are told in a single dialog, settings folder first, separated
    // by a newline.
    QCOMPARE(messageTexts(),
        QStringList({ QStringLiteral("Unable to use the folder ") + QString::fromStdString(m_box->Config().string())
            + QStringLiteral(": ") + reason + tail + QStringLiteral("\n") + QStringLiteral("Unable to use the folder ")
            + QString::fromStdString(m_box->State().string()) + QStringLiteral(": ") + reason + tail }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int(PlatMessageWarning));
    QVERIFY(Settings.MonitorOpera && Settings.UseKeyWordDetection);
    // The shipped list is still read, as the program folder is not affected.
    QCOMPARE(std::string(BlacklistEntries()[0]), std::string("//shipped.example/"));

    // Saving later says what failed, as it always did, without telling of the folder again.
    PlatFakeDialogsReset();
    frmSETTINGS->findChild<QPushButton*>(QStringLiteral("btnSAVE_SETTINGS"))->click();
    QCOMPARE(messageTexts(),
        QStringList({ QStringLiteral("Unable to write to ") + QString::fromStdString(m_box->Config().string())
            + QStringLiteral("/fenraw32.ini") }));
    QCOMPARE(UserFilesSandbox::ReadFile(m_box->Home()), std::string("not a folder"));
    QCOMPARE(UserFilesSandbox::ReadFile(programFile(*m_box, "blacklst.txt")), std::string(kShippedList));
}

// QTEST_MAIN supplies the application object that the widgets need. The moc include is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(Test_userfiles)
#include "test_userfiles.moc"
