/*
 * Runs the program's start-up with files written beside the test executable and with fake platform
 * calls, then checks the settings, windows, dialogs and return value that come out of it. A case
 * first writes the files and sets the fakes it needs, then calls StartBlocker with the
 * command-line words, because start-up reads them during that call. The written paths are kept in
 * a member, so that cleanup can remove the files and none of them reaches the next case. The
 * table-driven cases pair stored values with switches to pin down which of the two wins.
 */
#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32texts.h"
#include "shared/platform/PlatProgram.h"
#include "shared/platform/fake/PlatProcessFake.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QtTest>

// The start-up reads fenraw32.ini and blacklst.txt beside the running program,
// which for these tests is the test executable's folder.
class Test_fenraw32startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void bareStartRunsWithDefaults();
    void settingsWindowMirrorsSettings_data();
    void settingsWindowMirrorsSettings();
    void onlyOneCopyRuns_data();
    void onlyOneCopyRuns();
    void helpSwitchOpensHelpAndEnds();
    void languageChoiceIsApplied_data();
    void languageChoiceIsApplied();
    void blacklistLinesKeptAsTheyStand();

private:
    void writeFile(const char* name, const QByteArray& content);
    // Full paths of the files the running case has written; writeFile adds to it and cleanup
    // empties it.
    std::vector<std::string> m_created;
};

namespace {

// Splits a table row's argument text into the list StartBlocker takes. Runs of blanks yield no
// empty arguments, and a single argument can't contain a blank.
std::vector<std::string> words(const QString& line)
{
    std::vector<std::string> out;
    for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(part.toStdString());
    return out;
}

// Looks for a QAbstractButton, so that it serves check boxes and radio buttons alike. The name
// must belong to a button of the settings window, as the result is used directly.
bool checked(const char* name)
{
    return frmSETTINGS->findChild<QAbstractButton*>(QLatin1String(name))->isChecked();
}

} // namespace

void Test_fenraw32startup::writeFile(const char* name, const QByteArray& content)
{
    // The name is appended as it is, so the folder has to end with a separator.
    const std::string path = PlatProgramFolder() + name;
    QFile file(QString::fromStdString(path));
    // A failed check leaves only this helper: the test is marked as failed, but the calling slot
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Without the Text flag the bytes reach the disk as given, so a case decides itself between
    // "\r\n" and "\n". The file is closed when this function returns, before start-up reads it.
    file.write(content);
    m_created.push_back(path);
}

void Test_fenraw32startup::init()
{
    ResetStartUpState();
    // Start-up must set these whatever they were.
    Settings.MonitoringActive = false;
    // Both values are the opposite of what bareStartRunsWithDefaults expects, so a start-up that
    // left them alone would be noticed.
    Settings.MainWindowShown = true;
}

void Test_fenraw32startup::cleanup()
{
    DestroyBlockerWindows();
    for (const std::string& path : m_created)
        QFile::remove(QString::fromStdString(path));
    // Qt Test uses one object for all slots, so the list would otherwise carry over into the next
    // case.
    m_created.clear();
}

void Test_fenraw32startup::bareStartRunsWithDefaults()
{
    // A missing blacklist is reported but doesn't stop the program: the start still returns true.
    QVERIFY(StartBlocker({}));

    // No blacklist: one error box, in English, then monitoring with keywords only.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int(PlatMessageError));
    QCOMPARE(PlatFakeDialogsShown()[0].Text, QStringLiteral("Unable to load BLACKLIST file!"));
    QVERIFY(BlacklistEntries().empty());

    QCOMPARE(ProgramFolder, PlatProgramFolder());
    QVERIFY(Settings.MonitoringActive);
    QVERIFY(!Settings.MainWindowShown);
    QVERIFY(Settings.URLDenyAccess && Settings.ShowWarningOnBlockedURL && Settings.StatisticsToLogFile);
    QVERIFY(Settings.UseBlackListDetection && Settings.UseKeyWordDetection && Settings.MonitorChromium);
    for (const char* box : { "cbMONITOR_IEXPLORER",
             "cbMONITOR_MOZILLA_FIREFOX",
             "cbMONITOR_NETSCAPE_BROWSER",
             "cbMONITOR_OPERA",
             "cbMONITOR_CHROMIUM",
             "cbUSE_BLACKLIST",
             "cbSRCH_KEYWORDS",
             "rbWINDOW_DENY_ACCESS",
             "cbSHOW_WARN_DLG",
             "cbLAUNCH_APP_ON_WIN_START",
             "cbWRITE_STATISTICS_TO_LOG_FILE" })
        QVERIFY2(checked(box), box);
    QVERIFY(!checked("rbNO_ACTION"));

    // No configuration file: the combo box is empty and the loader defaults apply.
    QCOMPARE(frmSETTINGS->findChild<QComboBox*>(QStringLiteral("cbLANGUAGE_FILE_NAME"))->currentText(), QString());
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
    QVERIFY(!frmMAIN->isVisible());
    // Start-up creates the splash window but leaves it hidden until ShowSplashWindow is called.
    QVERIFY(frmAPP_INIT && !frmAPP_INIT->isVisible());
    QCOMPARE(frmAPP_INIT->Timer->interval(), 1000);
    ShowSplashWindow();
    QVERIFY(frmAPP_INIT->isVisible());
    QCOMPARE(frmAPP_INIT->size(), QSize(377, 202));
    // Message boxes, which no window of ours makes, carry the program's icon too.
    QCOMPARE(QApplication::windowIcon().cacheKey(), FenraIcon().cacheKey());
}

// noAction and deny are the states of the two radio buttons, terminates is the value of
// Settings.URLDenyAccess, and uncheckedBox names the check box a row expects to be cleared.
// Buttons and setting are listed apart because they don't always agree.
void Test_fenraw32startup::settingsWindowMirrorsSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("noAction");
    QTest::addColumn<bool>("deny");
    QTest::addColumn<bool>("terminates");
    QTest::addColumn<QString>("uncheckedBox");

    QTest::newRow("UNA with deny Yes: deny shown, still terminates")
        << QByteArray("[Windows]\r\nURLDenyAccess=Yes\r\n") << "/UNA" << false << true << true << "";
    // The switch in small letters here and the stored "no" in the next row show that letter case
    // doesn't matter.
    QTest::newRow("UNA with deny No: no action shown")
        << QByteArray("[Windows]\r\nURLDenyAccess=No\r\n") << "/una" << true << false << false << "";
    // With a stored No, only /UNA selects the no-action button. Without the switch, access is not
    // denied and yet neither button is set.
    QTest::newRow("deny No without UNA: neither shown")
        << QByteArray("[Windows]\r\nURLDenyAccess=no\r\n") << "" << false << false << false << "";
    // Switches are applied over the stored values, so /UAD turns the stored No into deny.
    QTest::newRow("UAD overrides a stored No")
        << QByteArray("[Windows]\r\nURLDenyAccess=No\r\n") << "/UAD" << false << true << true << "";
    QTest::newRow("CHROMIUM- clears its box")
        << QByteArray("[Windows]\r\n") << "/CHROMIUM-" << false << true << true << "cbMONITOR_CHROMIUM";
    QTest::newRow("stored MonitorChromium=No")
        << QByteArray("[Windows]\r\nMonitorChromium=No\r\n") << "" << false << true << true << "cbMONITOR_CHROMIUM";
    // Of two switches that contradict each other the later one counts: /SW turns the warning on,
    // then /SW- turns it off.
    QTest::newRow("SW and SW-: warning off")
        << QByteArray("[Windows]\r\n") << "/SW /SW-" << false << true << true << "cbSHOW_WARN_DLG";
    QTest::newRow("RP- clears statistics")
        << QByteArray("[Windows]\r\n") << "/RP-" << false << true << true << "cbWRITE_STATISTICS_TO_LOG_FILE";
}

void Test_fenraw32startup::settingsWindowMirrorsSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, arguments);
    QFETCH(bool, noAction);
    QFETCH(bool, deny);
    QFETCH(bool, terminates);
    QFETCH(QString, uncheckedBox);

    writeFile("fenraw32.ini", ini);
    // The blacklist has to exist, or its load error would break the check for no dialogs below.
    writeFile("blacklst.txt", "listed.example\r\n");
    QVERIFY(StartBlocker(words(arguments)));
    QVERIFY(PlatFakeDialogsShown().empty());
    QCOMPARE(checked("rbNO_ACTION"), noAction);
    QCOMPARE(checked("rbWINDOW_DENY_ACCESS"), deny);
    QCOMPARE(Settings.URLDenyAccess, terminates);
    // Radio buttons are not QCheckBox objects, so this loop passes over them; they were compared
    // above.
    for (auto* box : frmSETTINGS->findChildren<QCheckBox*>()) {
        // The parental lock's network box shows the policy, no setting.
        if (box->objectName() == QLatin1String("cbLOCK_NETWORK"))
            continue;
        const bool expected = box->objectName() != uncheckedBox;
        QVERIFY2(box->isChecked() == expected, qPrintable(box->objectName()));
    }
}

// Copies are counted by the program file's name without regard to letter case: alone gives 1, two
// gives 2 and renamed gives 0. With the lock taken, a count of 1 or 2 lets the program run. A held
// lock ends it even at a count of 1. With an unusable lock the count must be exactly 1.
void Test_fenraw32startup::onlyOneCopyRuns_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("lock");
    QTest::addColumn<bool>("runs");
    const QStringList alone { "/opt/fenra/fenraw32", "/usr/bin/bash" };
    const QStringList two { "/opt/fenra/fenraw32", "/home/u/FENRAW32" };
    const QStringList renamed { "/opt/fenra/fenraw32-copy" };
    QTest::newRow("this copy only") << alone << int(PlatInstanceLockTaken) << true;
    // Started together, the others are still counted while they end: the lock decides.
    QTest::newRow("second copy counted, lock taken") << two << int(PlatInstanceLockTaken) << true;
    QTest::newRow("lock held by a running copy") << alone << int(PlatInstanceLockHeld) << false;
    QTest::newRow("renamed program file finds none") << renamed << int(PlatInstanceLockTaken) << false;
    // No folder for the lock: the count alone, as without one.
    QTest::newRow("no lock file, this copy only") << alone << int(PlatInstanceLockUnusable) << true;
    QTest::newRow("no lock file, second copy") << two << int(PlatInstanceLockUnusable) << false;
    QTest::newRow("no lock file, renamed") << renamed << int(PlatInstanceLockUnusable) << false;
}

void Test_fenraw32startup::onlyOneCopyRuns()
{
    QFETCH(QStringList, paths);
    QFETCH(int, lock);
    QFETCH(bool, runs);
    PlatProcessFakeReset();
    // The fakes must be set before StartBlocker, which asks for the lock and counts the processes.
    PlatProcessFakeSetInstanceLock(static_cast<PlatInstanceLock>(lock));
    uint32_t id = 100;
    for (const QString& path : paths)
        PlatProcessFakeAdd(id++, path.toStdString());
    writeFile("blacklst.txt", "");

    QCOMPARE(StartBlocker({}), runs);
    // The lock is asked for once and under a fixed name, even when the program file has been
    // renamed.
    QCOMPARE(PlatProcessFakeLocksAsked(), std::vector<std::string> { "fenraw32" });
    // The remaining steps still run: every window exists.
    QVERIFY(frmMAIN && frmSETTINGS && frmREPORT && frmBLACKLIST && frmURL_ADD && frmBLOCKED_URL_DLG);
    if (runs) {
        QVERIFY(PlatFakeDialogsShown().empty());
        return;
    }
    // The same single warning is expected for every refusal, so a renamed program that finds no
    // process of its name shows it too.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int(PlatMessageWarning));
    QCOMPARE(PlatFakeDialogsShown()[0].Text,
        QStringLiteral("Another copy of FENRA program is running. Terminating this thread."));
}

void Test_fenraw32startup::helpSwitchOpensHelpAndEnds()
{
    writeFile("blacklst.txt", "");
    // A false result means that the program should end, not that something failed: here the help
    // page was opened as asked.
    QVERIFY(!StartBlocker({ "/?" }));
    QCOMPARE(PlatFakeShellCalls().size(), size_t(1));
    QCOMPARE(
        PlatFakeShellCalls()[0].Target, QString::fromStdString(PlatProgramFolder()) + QStringLiteral("fenraw32.html"));
}

// The settings window's title tells the text sources apart: "FENRA - Program settings" is the
// built-in text, "Program settings" the loader default.
void Test_fenraw32startup::languageChoiceIsApplied_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("comboText");
    QTest::addColumn<QString>("settingsCaption");

    const QString file = QStringLiteral(TEST_DATA_DIR "/deutsch.fnd");
    QTest::newRow("stored English: built-in texts") << QByteArray("[Windows]\r\nLanguage=english\r\n") << ""
                                                    << "English (built in)"
                                                    << "FENRA - Program settings";
    QTest::newRow("missing key: built-in texts") << QByteArray("[Windows]\r\n") << ""
                                                 << "English (built in)"
                                                 << "FENRA - Program settings";
    QTest::newRow("stored path of a missing file: loader defaults")
        << QByteArray("[Windows]\r\nLanguage=/nowhere/x.fnd\r\n") << ""
        << "/nowhere/x.fnd"
        << "Program settings";
    // The language file has no key for this title, so the loader default appears although the file
    // was loaded.
    QTest::newRow("switch wins over the stored value") << QByteArray("[Windows]\r\nLanguage=English\r\n")
                                                       << QStringLiteral("/LNF=") + file << file << "Program settings";
}

void Test_fenraw32startup::languageChoiceIsApplied()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, arguments);
    QFETCH(QString, comboText);
    QFETCH(QString, settingsCaption);

    writeFile("fenraw32.ini", ini);
    writeFile("blacklst.txt", "");
    QVERIFY(StartBlocker(words(arguments)));
    QCOMPARE(frmSETTINGS->findChild<QComboBox*>(QStringLiteral("cbLANGUAGE_FILE_NAME"))->currentText(), comboText);
    QCOMPARE(frmSETTINGS->windowTitle(), settingsCaption);
    const bool german = comboText.endsWith(QLatin1String("deutsch.fnd"));
    // The main window's title shows whether the German file was really read. Comparing it with the
    // flag also proves that the other rows did not load it.
    QCOMPARE(frmMAIN->windowTitle() == QStringLiteral("FENRA - Sperre"), german);
}

void Test_fenraw32startup::blacklistLinesKeptAsTheyStand()
{
    writeFile("blacklst.txt", "one.example\r\n\r\n Two.example \ntail");
    QVERIFY(StartBlocker({}));
    QVERIFY(PlatFakeDialogsShown().empty());
    // Both "\r\n" and a lone "\n" end a line, and the last line needs no ending. The empty line
    // stays an entry, and blanks and capitals are left alone, so the content above gives four
    // entries.
    QCOMPARE(BlacklistEntries(), (std::vector<std::string> { "one.example", "", " Two.example ", "tail" }));
}

// The class is declared in a source file, so the moc output has to be included after it.
QTEST_MAIN(Test_fenraw32startup)
#include "test_fenraw32startup.moc"
