/*
 * Drives the blocker's windows through their own actions, slots and mouse events while fakes stand
 * in for running processes, browser addresses, message boxes and shell calls. Each test starts
 * with new windows, the built-in texts and a blacklist of one entry, then sets fake browsers or
 * controls, triggers a command or a timer tick, and reads the outcome. Outcomes are read from
 * state shared across the program: Settings, LogLines, the report cells, BlockedCount and the
 * lists kept by the fakes. Some checks depend on whether the desktop has a system tray, so those
 * tests branch or skip.
 */
#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32monitor.h"
#include "fenraw32/fenraw32texts.h"
#include "shared/ShrdLibExitSignal.h"
#include "shared/platform/fake/PlatBrowserAddressFake.h"
#include "shared/platform/fake/PlatProcessFake.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <csignal>

namespace {

// Finds an action by object name anywhere below the main window. The result is null when the name
// does not match, and the callers use it without a check, so a renamed action must be renamed here
// too.
QAction* trayItem(const char* name)
{
    return frmMAIN->findChild<QAction*>(QLatin1String(name));
}

// Calls a handler by name through Qt's meta-object, so it must be a slot or marked invokable. A
// failed check leaves only this helper: the test counts as failed, but its body runs on.
void invoke(QObject* target, const char* handler)
{
    QVERIFY2(QMetaObject::invokeMethod(target, handler), handler);
}

// Matches both type and name: a control that exists under the name but is not a T gives null as
// well.
template <typename T> T* control(QWidget* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

// The exit command takes the log's name, mode and size limit from these controls, so tests set
// them here and not in Settings. The limit is passed as text so that a test can enter something
// that is no number.
void setLogControls(const QString& fileName, bool append, const QString& maxKb = QStringLiteral("1024"))
{
    control<QLineEdit>(frmSETTINGS, "edLOG_FILE_NAME")->setText(fileName);
    control<QRadioButton>(frmSETTINGS, append ? "rbAPPEND_LOG" : "rbOVERWRITE_LOG")->setChecked(true);
    control<QLineEdit>(frmSETTINGS, "edMAX_LOG_LENGTH")->setText(maxKb);
}

// Counts how often the read hook of tickIsNeverNested ran. It lives at file scope because that
// hook captures nothing.
int g_nestedTicks = 0;

} // namespace

// Qt Test runs the private slots in the order declared here, but no test may lean on an earlier
// one, as the windows are destroyed after each.
class Test_fenraw32main : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test function and, where there is a data table,
    // around every row of it.
    void init();
    void cleanup();
    void trayShowHideAndPause();
    void closeBoxWithoutTrayMinimises();
    void childWindowsDisableAndReturn();
    void shellCommandsUseTheProgramFolder();
    void aboutBoxText();
    void linkLabelsRunCommandsAndUnderlineInPairs();
    // The _data suffix ties this table to the test of the same name; Qt Test runs that test once
    // for each row.
    void exitWritesTheLog_data();
    void exitWritesTheLog();
    void unwritableLogKeepsRunning();
    void tickHandlesEveryBrowserInOrder();
    void pausedTickDetectsNothing();
    void tickIsNeverNested();
    void unwatchableBrowserIsNoticedAfterItsGrace();
    void trayMenuWorksWhileChildWindowsAreOpen_data();
    void trayMenuWorksWhileChildWindowsAreOpen();
    void hoverUnderlineGoesWhenTheWindowIsDisabled();
    void childWindowsAreOwnedAndOnScreen();
    void warningWithoutTrayGivesTheWindowBack();
    void termSignalRunsTheExitCommand();
};

// The windows come first, since later steps and the tests work on them. The fakes are emptied so
// that no process or address from an earlier test is seen by a tick.
void Test_fenraw32main::init()
{
    CreateTestWindows();
    SetBuiltInTexts();
    PlatProcessFakeReset();
    PlatBrowserAddressFakeReset();
    ReplaceBlacklist({ "listed.example" });
    // Detection has to work on the new list from the first tick on; without the wait a hit on
    // listed.example would depend on timing.
    WaitForBlacklistBuild();
}

void Test_fenraw32main::cleanup()
{
    DestroyBlockerWindows();
}

// Follows the window through tray click, menu item and "Close window", checking after each step
// that the item's text names what the next choice will do.
void Test_fenraw32main::trayShowHideAndPause()
{
    QCOMPARE(trayItem("pmMAIN_WND_SHOW")->text(), QStringLiteral("Main window open"));
    QCOMPARE(trayItem("pmSTOP_OR_ENABLE")->text(), QStringLiteral("Stop"));
    QCOMPARE(trayItem("pmAPP_END")->text(), QStringLiteral("Exit"));

    invoke(frmMAIN, "TrayIconClick");
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(Settings.MainWindowShown);
    QCOMPARE(trayItem("pmMAIN_WND_SHOW")->text(), QStringLiteral("Main window close"));

    // A click on a shown window leaves it shown; the menu item then hides it.
    invoke(frmMAIN, "TrayIconClick");
    QVERIFY(frmMAIN->isVisible());
    trayItem("pmMAIN_WND_SHOW")->trigger();
    QVERIFY(!frmMAIN->isVisible());
    QVERIFY(!Settings.MainWindowShown);
    QCOMPARE(trayItem("pmMAIN_WND_SHOW")->text(), QStringLiteral("Main window open"));
    trayItem("pmMAIN_WND_SHOW")->trigger();
    QVERIFY(frmMAIN->isVisible());

    // "Close window" acts as the close box: without a tray icon the window is only minimised.
    trayItem("pmMAIN_WND_SHOW")->trigger();
    QVERIFY(!frmMAIN->isVisible());
    // Shown again first, so that "Close window" acts on a visible window and the checks below see
    // its own effect.
    trayItem("pmMAIN_WND_SHOW")->trigger();
    control<QAction>(frmMAIN, "pmWINDOW_CLOSE")->trigger();
    // With a tray icon the close command hides the window; without one it stays in reach,
    // minimised. Which branch runs depends on the desktop the test runs on.
    if (frmMAIN->TrayIconShown()) {
        QVERIFY(!frmMAIN->isVisible());
        QCOMPARE(trayItem("pmMAIN_WND_SHOW")->text(), QStringLiteral("Main window open"));
    } else {
        QVERIFY(frmMAIN->isVisible());
        QVERIFY(frmMAIN->isMinimized());
    }

    // One action serves for both directions: the first trigger pauses the monitoring and turns the
    // text to "Resume", the second undoes both.
    trayItem("pmSTOP_OR_ENABLE")->trigger();
    QVERIFY(!Settings.MonitoringActive);
    QCOMPARE(trayItem("pmSTOP_OR_ENABLE")->text(), QStringLiteral("Resume"));
    trayItem("pmSTOP_OR_ENABLE")->trigger();
    QVERIFY(Settings.MonitoringActive);
    QCOMPARE(trayItem("pmSTOP_OR_ENABLE")->text(), QStringLiteral("Stop"));
}

void Test_fenraw32main::closeBoxWithoutTrayMinimises()
{
    if (frmMAIN->TrayIconShown())
        QSKIP("a system tray is available here; the close box hides the window then");
    // With no tray the window is the only way into the program, so the splash
    // hands over to it and its close box does not make it unreachable.
    frmMAIN->ShowIfNoTray();
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(Settings.MainWindowShown);
    frmMAIN->close();
    // Qt counts a minimised window as visible, so both checks are needed: this one rules out a
    // hidden window, the next one a window that ignored the close.
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(frmMAIN->isMinimized());
}

// An open child window locks the windows it was opened over, and closing it by button or close box
// must unlock them. A missed unlock would leave the main window dead to the mouse.
void Test_fenraw32main::childWindowsDisableAndReturn()
{
    invoke(frmMAIN, "TrayIconClick");

    // Leaves the third page selected beforehand, so that index 0 after opening proves that the
    // command goes back to the first page.
    frmSETTINGS->findChild<QTabWidget*>()->setCurrentIndex(2);
    control<QAction>(frmMAIN, "pmAPP_SETTINGS")->trigger();
    QVERIFY(frmSETTINGS->isVisible());
    QCOMPARE(frmSETTINGS->findChild<QTabWidget*>()->currentIndex(), 0);
    QVERIFY(!frmMAIN->isEnabled());
    control<QPushButton>(frmSETTINGS, "btnSET")->click();
    QVERIFY(!frmSETTINGS->isVisible());
    QVERIFY(frmMAIN->isEnabled());

    control<QAction>(frmMAIN, "pmBLOCKED_URLs")->trigger();
    QVERIFY(frmBLACKLIST->isVisible());
    QVERIFY(!frmMAIN->isEnabled());
    // The blacklist window disables the settings window too, though that one is hidden here;
    // closing must therefore give back both.
    QVERIFY(!frmSETTINGS->isEnabled());
    control<QPushButton>(frmBLACKLIST, "btnCLOSE")->click();
    QVERIFY(frmMAIN->isEnabled());
    QVERIFY(frmSETTINGS->isEnabled());
    QVERIFY(frmMAIN->isVisible());

    control<QAction>(frmMAIN, "pmREPORT")->trigger();
    QVERIFY(frmREPORT->isVisible());
    QVERIFY(!frmMAIN->isEnabled());
    frmREPORT->close();
    QVERIFY(!frmREPORT->isVisible());
    QVERIFY(frmMAIN->isEnabled());
}

void Test_fenraw32main::shellCommandsUseTheProgramFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Points the program at an empty folder. The slash at the end belongs to the value: file names
    // are appended directly, and the working folder is expected with it.
    ProgramFolder = dir.path().toStdString() + "/";

    // No picture scanner beside the program: nothing is started, nothing reported.
    control<QAction>(frmMAIN, "pmRUN_PICTURE_SCANNER")->trigger();
    QVERIFY(PlatFakeShellCalls().empty());
    QVERIFY(PlatFakeDialogsShown().empty());

    QFile scanner(dir.filePath(QStringLiteral("keldaw32")));
    QVERIFY(scanner.open(QIODevice::WriteOnly));
    scanner.close();
    scanner.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    control<QAction>(frmMAIN, "pmRUN_PICTURE_SCANNER")->trigger();
    control<QAction>(frmMAIN, "pmAPP_HELP")->trigger();

    const std::vector<PlatFakeShellCall>& calls = PlatFakeShellCalls();
    QCOMPARE(calls.size(), size_t(2));
    QVERIFY(calls[0].StartProgram);
    QCOMPARE(calls[0].Target, dir.filePath(QStringLiteral("keldaw32")));
    QCOMPARE(calls[0].WorkingFolder, dir.path() + QLatin1Char('/'));
    // The help page goes out as a document, not as a program. No fenraw32.html was made in the
    // folder, so the call is expected without the file being there.
    QVERIFY(!calls[1].StartProgram);
    QCOMPARE(calls[1].Target, dir.filePath(QStringLiteral("fenraw32.html")));
}

void Test_fenraw32main::aboutBoxText()
{
    control<QAction>(frmMAIN, "pmAPP_ABOUT")->trigger();
    // The count comes first because QCOMPARE leaves the test on a mismatch, which keeps the index
    // below within range.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    const PlatFakeDialog& box = PlatFakeDialogsShown()[0];
    QCOMPARE(box.MessageKind, int(PlatMessageInformation));
    QCOMPARE(box.Text,
        QStringLiteral("FENRA - Anti-Porn URL Access Blocker for Windows 95-XP\r\n\r\n ver.: 1.0.0 (01.04.2006)"
                       "\r\n\r\nThe Fenra team , special thanks to the Kelda testers"));
}

// The two link labels act as one link: the mouse over either must underline both, and leaving must
// clear both.
void Test_fenraw32main::linkLabelsRunCommandsAndUnderlineInPairs()
{
    invoke(frmMAIN, "TrayIconClick");
    auto* link0 = control<QLabel>(frmMAIN, "lblMS_LINK0");
    auto* link1 = control<QLabel>(frmMAIN, "lblMS_LINK1");
    QEvent enter(QEvent::Enter);
    // sendEvent delivers the event before it returns, so the fonts can be checked at once and no
    // real mouse movement is needed.
    QCoreApplication::sendEvent(link1, &enter);
    QVERIFY(link0->font().underline());
    QVERIFY(link1->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link1, &leave);
    QVERIFY(!link0->font().underline());
    QVERIFY(!link1->font().underline());

    QTest::mouseClick(link0, Qt::LeftButton);
    QTest::mouseClick(control<QLabel>(frmMAIN, "imgHOMEPAGE"), Qt::LeftButton);
    QTest::mouseClick(control<QLabel>(frmMAIN, "lblAPP_UPDATE"), Qt::LeftButton);
    const std::vector<PlatFakeShellCall>& calls = PlatFakeShellCalls();
    // Three labels were clicked but two calls are expected: one of the clicks starts nothing.
    QCOMPARE(calls.size(), size_t(2));
    QVERIFY(calls[0].Target.startsWith(QLatin1String("https://www.microsoft.com/")));
    QVERIFY(calls[1].Target.startsWith(QLatin1String("https://")));

    QTest::mouseClick(control<QLabel>(frmMAIN, "imgPROTOCOL"), Qt::LeftButton);
    QVERIFY(frmREPORT->isVisible());
}

// Crosses the statistics switch, the log mode and the text source. A headers value of 2 means the
// earlier run's header plus this run's, 1 means this run's alone.
void Test_fenraw32main::exitWritesTheLog_data()
{
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<int>("headers"); // headers in the file after the exit; 0: no file
    QTest::addColumn<QByteArray>("countLine");

    QTest::newRow("append keeps the old run") << true << true << true << 2 << QByteArray("Blocked URLs: 1\r\n");
    QTest::newRow("overwrite holds only this run") << true << false << true << 1 << QByteArray("Blocked URLs: 1\r\n");
    QTest::newRow("language texts: no blank before the count")
        << true << true << false << 2 << QByteArray("Gesperrte URLs1\r\n");
    // The count line is still expected here, because the entries are gathered in memory whether or
    // not a file is written.
    QTest::newRow("statistics off: no file") << false << true << true << 0 << QByteArray("Blocked URLs: 1\r\n");
}

void Test_fenraw32main::exitWritesTheLog()
{
    QFETCH(bool, statistics);
    QFETCH(bool, append);
    QFETCH(bool, builtIn);
    QFETCH(int, headers);
    QFETCH(QByteArray, countLine);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("fenraw32.log"));
    // An earlier run's log.
    std::string earlier(78, '-');
    // Holds the header line exactly once, so the header count after the exit tells an appended
    // file from an overwritten one.
    earlier += "\r\nFenra for Windows 95-XP\r\nx\r\n" + std::string(78, '-') + "\r\n";
    // With no file expected, none is laid down beforehand; otherwise the later check could not
    // tell whether the exit had created it.
    if (headers > 0) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier.data(), qint64(earlier.size()));
    }
    // Must come before the block and the exit, as the expected count line is in the language
    // loaded here.
    if (!builtIn)
        LoadLanguageFileNamed(TEST_DATA_DIR "/deutsch.fnd");
    Settings.StatisticsToLogFile = statistics;
    Settings.ShowWarningOnBlockedURL = false;
    setLogControls(log, append);
    // Makes one block, which gives the first log entry and the count of 1 expected in every row.
    BlockInRunningBrowser("Opera", { "opera" }, "http://listed.example/", true, false);
    trayItem("pmSTOP_OR_ENABLE")->trigger(); // a pause does not change what the exit logs

    QSignalSpy exitSpy(frmMAIN, &TfrmMAIN::exitRequested);
    trayItem("pmAPP_END")->trigger();
    QCOMPARE(exitSpy.count(), 1);
    // The block entry, then a rule of 78 dashes and the count line, the last two added by the exit
    // itself.
    QCOMPARE(LogLines.size(), size_t(3));
    QCOMPARE(QByteArray::fromStdString(LogLines[1]), QByteArray(78, '-') + "\r\n");
    QCOMPARE(QByteArray::fromStdString(LogLines[2]), countLine);
    QVERIFY(PlatFakeDialogsShown().empty());

    const QByteArray written = ReadWholeFile(log);
    if (headers == 0) {
        QVERIFY(!QFile::exists(log));
        return;
    }
    QCOMPARE(written.count("Fenra for Windows 95-XP\r\n"), qsizetype(headers));
    // The file must close with the three entries in their order in memory, whatever stands before
    // them.
    QVERIFY(written.endsWith(QByteArray::fromStdString(LogLines[0]) + QByteArray(78, '-') + "\r\n" + countLine));
    // True for the append rows only: there the old bytes must stand untouched at the start, while
    // an overwritten file must not begin with them.
    QCOMPARE(written.startsWith(QByteArray::fromStdString(earlier)), headers == 2);

    // The end is under way: another exit (a second signal) writes nothing more.
    trayItem("pmAPP_END")->trigger();
    QCOMPARE(ReadWholeFile(log), written);
    QCOMPARE(exitSpy.count(), 1);
}

// A log that cannot be written calls the exit off: the user gets one error box and the blocker
// stays. Limits that are no numbers do not stop the second exit.
void Test_fenraw32main::unwritableLogKeepsRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder where the file should be cannot be written, even by root.
    setLogControls(dir.path(), false, QStringLiteral("not a number"));
    QSignalSpy exitSpy(frmMAIN, &TfrmMAIN::exitRequested);

    trayItem("pmAPP_END")->trigger();
    QCOMPARE(exitSpy.count(), 0);
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int(PlatMessageError));
    QVERIFY(!PlatFakeDialogsShown()[0].Text.isEmpty());
    // The dashes and the count line were added before the write failed, and they stay in memory.
    QCOMPARE(LogLines.size(), size_t(2));

    // Fixing the name and exiting again adds the two summary entries once more.
    const QString log = dir.filePath(QStringLiteral("fenraw32.log"));
    setLogControls(log, false, QStringLiteral("x"));
    trayItem("pmAPP_END")->trigger();
    QCOMPARE(exitSpy.count(), 1);
    QCOMPARE(LogLines.size(), size_t(4));
    // The two entries left from the failed exit are written along with the two new ones, so the
    // count line stands in the file twice.
    QCOMPARE(ReadWholeFile(log).count("Blocked URLs: 0\r\n"), qsizetype(2));
}

// One tick has to deal with all three browsers: Firefox is caught by the blacklist, Opera by a
// keyword, and Chromium is left alone.
void Test_fenraw32main::tickHandlesEveryBrowserInOrder()
{
    // Differs from the entry listed.example by its www prefix, a capital letter and a path, and
    // must still match it.
    PlatBrowserAddressFakeSet("Firefox", "http://www.Listed.example/page");
    // This host is not on the list; only the word in the path can give the hit.
    PlatBrowserAddressFakeSet("Opera", "http://news.example/sexy");
    PlatBrowserAddressFakeSet("Chromium", "http://harmless.example/");
    PlatProcessFakeAdd(11, "/usr/lib/firefox-esr/firefox-esr");
    PlatProcessFakeAdd(12, "/usr/lib/opera/opera");
    PlatProcessFakeAdd(13, "/usr/lib/chromium/chromium");
    Settings.ShowWarningOnBlockedURL = false;

    invoke(frmMAIN, "TimerTimer");

    QCOMPARE(ReportEntryCount, 2);
    // The report names the browser by its display name, not by the short name given to the fake.
    // Firefox must come before Opera.
    QCOMPARE(ReportCell(1, 0), QStringLiteral("Mozilla FireFox"));
    QCOMPARE(ReportCell(1, 3), QStringLiteral("--> BlackList detection"));
    QCOMPARE(ReportCell(2, 0), QStringLiteral("Opera"));
    QCOMPARE(ReportCell(2, 3), QStringLiteral("--> KeyWord detection"));
    std::vector<uint32_t> ended = PlatProcessFakeEnded();
    // Sorted because the test fixes which processes are ended, not in which order. Process 13, the
    // Chromium one, must be missing.
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, (std::vector<uint32_t> { 11, 12 }));
    QCOMPARE(LogLines.size(), size_t(2));
    QCOMPARE(BlockedCount, 2);
}

void Test_fenraw32main::pausedTickDetectsNothing()
{
    PlatBrowserAddressFakeSet("Opera", "http://listed.example/");
    trayItem("pmSTOP_OR_ENABLE")->trigger();
    invoke(frmMAIN, "TimerTimer");
    QCOMPARE(ReportEntryCount, 0);
    QVERIFY(LogLines.empty());

    trayItem("pmSTOP_OR_ENABLE")->trigger();
    // With denying off, a hit is still entered but the browser keeps running, so the same address
    // is found again on the next tick.
    Settings.URLDenyAccess = false;
    invoke(frmMAIN, "TimerTimer");
    invoke(frmMAIN, "TimerTimer");
    // Two ticks on one unchanged address give two entries: repeated hits are not merged.
    QCOMPARE(ReportEntryCount, 2);
    QCOMPARE(QByteArray::fromStdString(LogLines[1]), QByteArray("URL (http://listed.example/) - No action.\r\n"));
}

// A tick that comes due inside another must return at once. If it did not, each inner tick would
// read the browser again, fire the hook again and so recurse without end.
void Test_fenraw32main::tickIsNeverNested()
{
    PlatBrowserAddressFakeSet("Opera", "http://listed.example/");
    Settings.URLDenyAccess = false;
    g_nestedTicks = 0;
    PlatBrowserAddressFakeOnRead([] {
        // Another tick comes due while this one reads a browser.
        ++g_nestedTicks;
        QMetaObject::invokeMethod(frmMAIN, "TimerTimer");
    });
    invoke(frmMAIN, "TimerTimer");
    // Taken out again so that no later read starts a tick.
    PlatBrowserAddressFakeOnRead(nullptr);
    // Shows that the hook really ran; without this the single entry below would prove nothing.
    QVERIFY(g_nestedTicks > 0);
    QCOMPARE(ReportEntryCount, 1);
}

void Test_fenraw32main::unwatchableBrowserIsNoticedAfterItsGrace()
{
    // Firefox appears on the accessibility bus a few seconds after it starts;
    // Chromium, started before the program, never does.
    QVERIFY(StartBrowserMonitor());
    // Each tick stands for one second and nothing waits in real time, so the grace is counted in
    // ticks.
    const auto runSeconds = [](int seconds) {
        for (int tick = 0; tick < seconds; ++tick)
            QMetaObject::invokeMethod(frmMAIN, "TimerTimer");
    };
    PlatProcessFakeAdd(21, "/usr/lib/chromium/chromium");
    PlatProcessFakeAdd(22, "/usr/lib/firefox-esr/firefox-esr");
    runSeconds(10);
    // After 10 ticks Firefox gets a readable address, which counts as its appearing on the bus and
    // keeps it from ever being reported.
    PlatBrowserAddressFakeSet("Firefox", "http://harmless.example/");
    runSeconds(15);
    // 10 + 15 = 25 ticks are still within the grace. The next 10 make 35, which is past it, so the
    // limit may move between these two without breaking the test.
    QVERIFY(frmMAIN->LastBrowserNotice().isEmpty());
    runSeconds(10);
    QCOMPARE(frmMAIN->LastBrowserNotice(),
        QStringLiteral("Chromium was started before FENRA and cannot be watched. Restart it to have it watched."));

    // The same instance is not reported again.
    const QString first = frmMAIN->LastBrowserNotice();
    PlatProcessFakeAdd(25, "/usr/lib/opera/opera");
    runSeconds(60);
    // Only the last notice is kept. If Chromium were reported a second time after Opera, its text
    // would stand here instead.
    QVERIFY(frmMAIN->LastBrowserNotice().startsWith(QStringLiteral("Opera was started")));

    // Chromium started anew, again off the bus: a new notice once its grace is over.
    PlatProcessFakeReset();
    // Firefox and Opera come back under their old ids and so count as the same instances, while
    // Chromium is absent for five ticks and returns under a new id.
    PlatProcessFakeAdd(22, "/usr/lib/firefox-esr/firefox-esr");
    PlatProcessFakeAdd(25, "/usr/lib/opera/opera");
    runSeconds(5);
    PlatProcessFakeAdd(31, "/usr/lib/chromium/chromium");
    runSeconds(25);
    QVERIFY(frmMAIN->LastBrowserNotice().startsWith(QStringLiteral("Opera")));
    runSeconds(10);
    QCOMPARE(frmMAIN->LastBrowserNotice(), first);
    // A notice is not a block and must leave no entry in the report.
    QCOMPARE(ReportEntryCount, 0);
}

// Opens one of the windows the main window leads to, as the user does.
static void openChild(const QString& which)
{
    // The main window is brought up first, as the commands below are given from it.
    QMetaObject::invokeMethod(frmMAIN, "TrayIconClick");
    if (which == QLatin1String("settings"))
        frmMAIN->findChild<QAction*>(QStringLiteral("pmAPP_SETTINGS"))->trigger();
    else if (which == QLatin1String("report"))
        frmMAIN->findChild<QAction*>(QStringLiteral("pmREPORT"))->trigger();
    else if (which != QLatin1String("main window")) {
        // The editor is opened for "URL add dialog" as well, because that dialog is reached
        // through the editor's own link.
        frmMAIN->findChild<QAction*>(QStringLiteral("pmBLOCKED_URLs"))->trigger();
        if (which == QLatin1String("URL add dialog"))
            QMetaObject::invokeMethod(frmBLACKLIST, "lblADD_URLClick");
    }
}

void Test_fenraw32main::trayMenuWorksWhileChildWindowsAreOpen_data()
{
    QTest::addColumn<QString>("open");
    for (const char* which : { "settings", "editor", "report", "URL add dialog" })
        QTest::newRow(which) << QString::fromLatin1(which);
}

// The tray menu must stay usable while the main window is disabled, or an open child window would
// block pausing and exiting.
void Test_fenraw32main::trayMenuWorksWhileChildWindowsAreOpen()
{
    QFETCH(QString, open);
    openChild(open);
    QVERIFY(!frmMAIN->isEnabled());
    QMenu* menu = frmMAIN->TrayMenu();
    // Opens the menu and clicks the item at its place on screen. Calling trigger() would skip the
    // menu and so say nothing about whether it takes the mouse.
    const auto choose = [menu](const char* name) {
        menu->popup(QPoint(20, 20));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(menu->isEnabled());
        QAction* item = frmMAIN->findChild<QAction*>(QLatin1String(name));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
    };
    choose("pmSTOP_OR_ENABLE");
    QVERIFY(!Settings.MonitoringActive);
    QCOMPARE(trayItem("pmSTOP_OR_ENABLE")->text(), QStringLiteral("Resume"));

    QTemporaryDir dir;
    // The exit at the end writes a log, so it is sent to a temporary folder.
    setLogControls(dir.filePath(QStringLiteral("fenraw32.log")), true);
    QSignalSpy exitSpy(frmMAIN, &TfrmMAIN::exitRequested);
    choose("pmAPP_END");
    QCOMPARE(exitSpy.count(), 1);
}

void Test_fenraw32main::hoverUnderlineGoesWhenTheWindowIsDisabled()
{
    invoke(frmMAIN, "TrayIconClick");
    auto* title = control<QLabel>(frmMAIN, "lblREPORT");
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(title, &enter);
    QVERIFY(title->font().underline());
    // The click opens the report, which disables this window under the mouse: no Leave comes.
    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(!frmMAIN->isEnabled());
    QVERIFY(!title->font().underline());
    // The mouse coming back over the disabled window underlines nothing.
    QCoreApplication::sendEvent(title, &enter);
    QVERIFY(!title->font().underline());

    frmREPORT->close();
    // The same case one level down: the link in the blacklist window opens the add dialog, which
    // disables the window the link is in.
    auto* link = control<QLabel>(frmBLACKLIST, "lblADD_URL");
    control<QAction>(frmMAIN, "pmBLOCKED_URLs")->trigger();
    QCoreApplication::sendEvent(link, &enter);
    QVERIFY(link->font().underline());
    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(frmURL_ADD->isVisible());
    QVERIFY(!link->font().underline());
}

void Test_fenraw32main::childWindowsAreOwnedAndOnScreen()
{
    invoke(frmMAIN, "TrayIconClick");
    // The available area leaves out panels and docks, so a child window must not reach under them
    // either.
    const QRect screen = frmMAIN->screen()->availableGeometry();
    // Larger than the screen, as on a small display: the window is shrunk to fit.
    frmREPORT->resize(screen.width() + 300, screen.height() + 300);
    for (const char* which : { "settings", "editor", "report" }) {
        openChild(QString::fromLatin1(which));
        // string_view compares the characters; comparing the two char pointers directly would
        // compare addresses.
        QWidget* child = which == std::string_view("settings") ? static_cast<QWidget*>(frmSETTINGS)
            : which == std::string_view("editor")              ? static_cast<QWidget*>(frmBLACKLIST)
                                                               : static_cast<QWidget*>(frmREPORT);
        QVERIFY2(child->isVisible(), which);
        // The owner keeps the child above the main window. The check comes after showing, since a
        // widget may have no window handle before that.
        QVERIFY2(child->windowHandle()->transientParent() == frmMAIN->windowHandle(), which);
        QVERIFY2(screen.contains(child->geometry()), which);
        QVERIFY2(child->isEnabled(), which);
        QVERIFY2(!child->windowIcon().isNull(), which);
        // Closing enables the main window again, so that the next round can open its child from
        // it.
        child->close();
    }
    openChild(QStringLiteral("URL add dialog"));
    // The add dialog belongs to the blacklist window, not to the main window, in line with where
    // it was opened.
    QVERIFY(frmURL_ADD->windowHandle()->transientParent() == frmBLACKLIST->windowHandle());
    QVERIFY(screen.contains(frmURL_ADD->geometry()));
}

void Test_fenraw32main::warningWithoutTrayGivesTheWindowBack()
{
    if (frmMAIN->TrayIconShown())
        QSKIP("a system tray is available here; the tray brings the window back");
    invoke(frmMAIN, "TrayIconClick");
    BlockInRunningBrowser("Opera", { "opera" }, "http://listed.example/", true, false);
    // The warning takes the main window's place. With no tray icon to bring it back, closing the
    // warning has to do so.
    QVERIFY(!frmMAIN->isVisible());
    frmBLOCKED_URL_DLG->close();
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(Settings.MainWindowShown);
    // Without a tray the main menu holds the exit command.
    QSignalSpy exitSpy(frmMAIN, &TfrmMAIN::exitRequested);
    setLogControls(QString(), true);
    control<QAction>(frmMAIN, "mmAPP_END")->trigger();
    QCOMPARE(exitSpy.count(), 1);
}

void Test_fenraw32main::termSignalRunsTheExitCommand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("fenraw32.log"));
    setLogControls(log, true);
    QSignalSpy exitSpy(frmMAIN, &TfrmMAIN::exitRequested);
    // Must be installed before the signal is raised, as SIGTERM would otherwise end the test
    // process.
    QVERIFY(InstallExitSignalHandler(frmMAIN, [] { QMetaObject::invokeMethod(frmMAIN, "pmAPP_ENDClick"); }));

    QCOMPARE(::raise(SIGTERM), 0);
    // Runs the event loop until the exit request arrives, so the test holds even if the handler
    // passes the signal on through the loop and not at once.
    QTRY_COMPARE(exitSpy.count(), 1);
    QVERIFY(ReadWholeFile(log).endsWith("Blocked URLs: 0\r\n"));
}

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Test_fenraw32main)
#include "test_fenraw32main.moc"
