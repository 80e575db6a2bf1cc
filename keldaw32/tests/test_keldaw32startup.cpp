/*
 * Drives StartScanner with word lists such as a command line would give and checks what it leaves
 * behind: windows, settings, message boxes, shell calls and the log file. Data rows name folders
 * by placeholder, and args() turns these into real paths once init() has prepared the current
 * folder. The windows, settings, texts and scan counters are globals shared by the tests, so
 * init() clears scan state and the fakes beforehand, while cleanup() destroys the windows and
 * restores folder and texts. Dialogs and shell calls are recorded by fakes, and messages() reads
 * the recorded message boxes back in order.
 */
#include "keldaw32/tests/keldaw32testsupport.h"

#include "shared/platform/PlatProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The start-up as the program runs it, from the command line to the first scan.
// It reads keldaw32.ini beside the running program (this test's folder, where
// none is kept) and alert.wav in the current folder, which each test sets.
class Test_keldaw32startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void noneStartsWithoutScan_data();
    void noneStartsWithoutScan();
    void menuScanBeforeTheLocalityWindowWasOpened();
    void localityStartsScan_data();
    void localityStartsScan();
    void statisticsSwitchDecidesTheLogFile_data();
    void statisticsSwitchDecidesTheLogFile();
    void helpSwitchOpensTheGuideAndEnds_data();
    void helpSwitchOpensTheGuideAndEnds();
    void languageIsAppliedBeforeTheSoundWarning_data();
    void languageIsAppliedBeforeTheSoundWarning();
    void switchesReachTheSettingsWindow();
    void soundCheck_data();
    void soundCheck();
    void soundFileIsLookedForBesideTheProgramToo_data();
    void soundFileIsLookedForBesideTheProgramToo();
    void endDuringTheStartupScan();

private:
    std::vector<std::string> args(const QStringList& words) const;
    // Holds the test folders and deletes them when the test object goes, so cleanup() must have
    // left them as current folder by then.
    QTemporaryDir m_dir;
    QString m_savedCurrent;
    QString m_work; // current folder of each test
    // Stays empty, so that a scan of it ends with kNothingFound.
    QString m_empty;
    QString m_oneFile;
};

namespace {

// The two warnings differ in the quotes around alert.wav. That tells a test which set of texts was
// in force when the sound check spoke: the built-in ones or the language loader's defaults.
constexpr char kBuiltInSoundWarning[] = "Can not find file alert.wav file. Sound disabled.";
constexpr char kDefaultSoundWarning[] = "Can not find file \"alert.wav\". Sound disabled.";
constexpr char kNothingFound[] = "No file(s) found in selected locality.";

// Keeps message boxes and skips other recorded dialogs such as file pickers, so counts and
// comparisons cover what the program said to the user.
QStringList messages()
{
    QStringList texts;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            texts << dialog.Text;
    }
    return texts;
}

// QVERIFY returns from this helper alone when the file can't be opened. The failure is recorded,
// but the calling test runs on without the file. The file is flushed and closed when the QFile
// goes out of scope, before the caller continues.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Placeholders are resolved here and not in the data functions, because Qt Test builds a test's
// data table before it calls init() for a row, when m_work does not yet name that row's folder. A
// placeholder may stand inside a longer word, and words without one pass unchanged. The loop takes
// each word by value since replace() edits in place.
std::vector<std::string> Test_keldaw32startup::args(const QStringList& words) const
{
    std::vector<std::string> out;
    for (QString word : words) {
        word.replace(QLatin1String("<empty>"), m_empty);
        word.replace(QLatin1String("<onefile>"), m_oneFile);
        word.replace(QLatin1String("<work>"), m_work);
        out.push_back(word.toStdString());
    }
    return out;
}

void Test_keldaw32startup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // StartScanner would take settings from such a file, so the run stops here instead of failing
    // later in tests that expect default settings.
    QVERIFY2(!QFile::exists(QString::fromStdString(PlatProgramFolder() + "keldaw32.ini")),
        "a keldaw32.ini beside the test would change every start-up");
    m_savedCurrent = QDir::currentPath();
    m_empty = m_dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(m_empty));
    m_oneFile = m_dir.filePath(QStringLiteral("onefile"));
    QVERIFY(QDir().mkpath(m_oneFile));
    // One file that is no picture is enough to make the scan of this folder find something and
    // open its report.
    writeFile(m_oneFile + QStringLiteral("/notes.txt"), "no picture");
}

void Test_keldaw32startup::init()
{
    // Starting from null shows that StartScanner itself made the windows: the help test checks
    // frmMAIN afterwards, and the timer in endDuringTheStartupScan tests it before use.
    frmMAIN = nullptr;
    ScanCounters = ScanCountersRecord {};
    StopRequested = false;
    PreviousLocality.clear();
    PlatFakeDialogsReset();
    PlatFakeShellReset();
    PlatFakeSetSafeModeBoot(false);
    // A fresh current folder without alert.wav; tests that want one put it there.
    m_work = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
        + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    // The folder name joins function and row, as in soundCheck_no_alert.wav. A row name with a
    // slash, such as the one for the help switch, yields nested folders, which is why mkpath is
    // used. Tests without rows have a null tag, which gives an empty string after the underscore.
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(QDir::setCurrent(m_work));
}

void Test_keldaw32startup::cleanup()
{
    // Needed even when StartScanner returned false, since the help switch also leaves windows
    // behind. The texts are reset as well, because a test with a language file would otherwise
    // pass its texts on to the next one.
    DestroyScannerWindows();
    QDir::setCurrent(m_savedCurrent);
    SetBuiltInTexts();
}

void Test_keldaw32startup::noneStartsWithoutScan_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList { QStringLiteral("none") };
    QTest::newRow("NONE") << QStringList { QStringLiteral("NONE") };
    QTest::newRow("no argument") << QStringList {};
    // The folder is the second word here, and no scan is expected: a locality counts as such when
    // it comes first. If the empty folder were scanned, kNothingFound would join the sound
    // warning, making two messages instead of one.
    QTest::newRow("a switch first") << QStringList { QStringLiteral("/GIF-"), QStringLiteral("<empty>") };
}

void Test_keldaw32startup::noneStartsWithoutScan()
{
    QFETCH(QStringList, arguments);
    QVERIFY(StartScanner(args(arguments)));
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(frmMAIN->isEnabled());
    QVERIFY(!frmREPORT->isVisible());
    QVERIFY(!frmSETTINGS->isVisible());
    QVERIFY(!frmLOCALITY_SELECT->isVisible());
    // Only the sound warning: no scan said anything.
    QCOMPARE(messages().size(), qsizetype { 1 });
    // The report window waits in its idle state.
    QVERIFY(!frmREPORT->btnSTOP->isEnabled());
    QVERIFY(frmREPORT->btnCLOSE->isEnabled());
    QVERIFY(frmREPORT->btnCLEAR_HISTORY->isEnabled());
    QCOMPARE(ProgramFolder, PlatProgramFolder());
}

void Test_keldaw32startup::menuScanBeforeTheLocalityWindowWasOpened()
{
    // An empty alert.wav is enough to keep the missing-file warning out of messages(), so the
    // comparison below holds scan messages alone.
    writeFile(QStringLiteral("alert.wav"), QByteArray());
    QVERIFY(StartScanner(args({ QStringLiteral("<empty>") })));
    // The menu's scan takes the locality window's text, which only that window fills: before it
    // was ever opened the text is empty, whatever locality the command line named.
    QVERIFY(frmLOCALITY_SELECT->edLOCALITY->text().isEmpty());
    // trigger() runs the connected slot directly, so the scan's outcome can be checked on the next
    // lines.
    frmMAIN->MenuScanLocality->trigger();
    QVERIFY(Settings.CurrentLocality.empty());
    // The first message comes from the start-up scan of the empty folder, the second from the
    // menu's scan of an empty locality.
    QCOMPARE(messages(), QStringList({ QString::fromLatin1(kNothingFound), QString::fromLatin1(kNothingFound) }));
}

void Test_keldaw32startup::localityStartsScan_data()
{
    QTest::addColumn<QString>("locality");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("reportOpen");
    QTest::newRow("empty folder") << "<empty>" << kNothingFound << false;
    QTest::newRow("folder with a file") << "<onefile>" << QString() << true;
}

void Test_keldaw32startup::localityStartsScan()
{
    QFETCH(QString, locality);
    QFETCH(QString, warning);
    QFETCH(bool, reportOpen);
    writeFile(QStringLiteral("alert.wav"), QByteArray());
    QVERIFY(StartScanner(args({ locality })));
    // The expected value goes through args() too, since the row holds a placeholder and the
    // setting holds the real path.
    QCOMPARE(QString::fromStdString(Settings.CurrentLocality), QString::fromStdString(args({ locality }).front()));
    QVERIFY(frmMAIN->isVisible());
    // Joining lets one string stand for the whole list: no message gives an empty string, and a
    // second message would show up after a bar.
    QCOMPARE(messages().join(QLatin1Char('|')), warning);
    // A scan that found files leaves its report open and the main window waiting.
    QCOMPARE(frmREPORT->isVisible(), reportOpen);
    QCOMPARE(frmMAIN->isEnabled(), !reportOpen);
    QVERIFY(!ScanRunning());
    QVERIFY(!frmREPORT->btnSTOP->isEnabled());
    QVERIFY(frmREPORT->btnCLOSE->isEnabled());
}

void Test_keldaw32startup::statisticsSwitchDecidesTheLogFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("logWritten");
    QTest::newRow("default") << QStringList { QStringLiteral("<onefile>") } << true;
    QTest::newRow("RP-") << QStringList { QStringLiteral("<onefile>"), QStringLiteral("/RP-") } << false;
    // The list passes /RP first and /rp- second, and the log is still expected, so the later
    // switch does not turn it off.
    QTest::newRow("rp- then RP") << QStringList {
        QStringLiteral("<onefile>"), QStringLiteral("/RP"), QStringLiteral("/rp-")
    } << true;
}

void Test_keldaw32startup::statisticsSwitchDecidesTheLogFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, logWritten);
    writeFile(QStringLiteral("alert.wav"), QByteArray());
    QVERIFY(StartScanner(args(arguments)));
    QVERIFY(frmREPORT->isVisible());
    // The relative name is looked up in the current folder, which is new for this row, so a log
    // from an earlier row can't satisfy the check.
    QCOMPARE(QFile::exists(QStringLiteral("keldaw32.log")), logWritten);
}

void Test_keldaw32startup::helpSwitchOpensTheGuideAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("/?") << QStringList { QStringLiteral("/?") };
    QTest::newRow("path and /?") << QStringList { QStringLiteral("<onefile>"), QStringLiteral("/?") };
}

void Test_keldaw32startup::helpSwitchOpensTheGuideAndEnds()
{
    QFETCH(QStringList, arguments);
    // False tells the caller to end without entering the event loop. In the second row a valid
    // folder comes first, and the help switch still wins over the scan.
    QVERIFY(!StartScanner(args(arguments)));
    QCOMPARE(PlatFakeShellCalls().size(), size_t { 1 });
    // The file name is appended without a separator, so PlatProgramFolder() has to end in one.
    QCOMPARE(PlatFakeShellCalls().front().Target, QString::fromStdString(PlatProgramFolder() + "warden.html"));
    // The windows exist but none was shown, nothing was scanned, nothing was said.
    QVERIFY(frmMAIN);
    // Walking the application's top-level widgets also covers windows this test does not know by
    // name.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    QCOMPARE(ScanCounters.Rows, 0);
    QVERIFY(PlatFakeDialogsShown().empty());
}

void Test_keldaw32startup::languageIsAppliedBeforeTheSoundWarning_data()
{
    QTest::addColumn<bool>("languageFile");
    QTest::addColumn<QString>("scanLabel");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("slogan");
    // Without configuration file and switch the loader's defaults fill the texts.
    QTest::newRow("no choice") << false << "Scan locality" << kDefaultSoundWarning << false;
    // These texts occur in neither English set, so finding them proves the file was read. The
    // warning is raised during start-up, so its German form also proves that the file was loaded
    // before the sound check.
    QTest::newRow("/lnf= file") << true << "Bereich durchsuchen"
                                << "Kein alert.wav: Klang aus." << false;
}

void Test_keldaw32startup::languageIsAppliedBeforeTheSoundWarning()
{
    QFETCH(bool, languageFile);
    QFETCH(QString, scanLabel);
    QFETCH(QString, warning);
    QFETCH(bool, slogan);
    QStringList arguments { QStringLiteral("none") };
    // m_work can be used directly here because init() has already run for this row; a data
    // function would have to use the placeholder.
    const QString file = m_work + QStringLiteral("/test.kld");
    if (languageFile) {
        writeFile(file,
            "[Windows]\r\nDlgScanLocality=Bereich durchsuchen\r\n"
            "DlgCannotOpenSoundDeviceWavFileMissing=Kein alert.wav: Klang aus.\r\n");
        arguments << QStringLiteral("/lnf=") + file;
    }
    QVERIFY(StartScanner(args(arguments)));
    QCOMPARE(frmMAIN->lblSCAN->text(), scanLabel);
    QCOMPARE(frmMAIN->MenuScanLocality->text(), scanLabel);
    // Comparing whole lists checks the number of messages along with the text.
    QCOMPARE(messages(), QStringList { warning });
    QCOMPARE(frmMAIN->lblAPP_MAIN_INFO1->isVisible(), slogan);
    // Without the switch the box stays empty, although the loader's defaults are in force.
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->currentText(), languageFile ? file : QString());
}

void Test_keldaw32startup::switchesReachTheSettingsWindow()
{
    QVERIFY(StartScanner(
        args({ QStringLiteral("none"), QStringLiteral("/GIF-"), QStringLiteral("/SFR"), QStringLiteral("/RP-") })));
    // The settings record and the check boxes are tested separately: the first shows that the
    // switches were parsed, the second that they were copied to the window. cbBMP serves as a
    // control that /GIF- left another picture type alone.
    QVERIFY(!Settings.TestType[keldalib::PictureGif]);
    QVERIFY(Settings.ActionRename);
    QVERIFY(!frmSETTINGS->cbGIF->isChecked());
    QVERIFY(frmSETTINGS->cbBMP->isChecked());
    QVERIFY(frmSETTINGS->rbFILE_RENAME->isChecked());
    QVERIFY(!frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->isChecked());
    QVERIFY(!frmSETTINGS->isVisible());
}

void Test_keldaw32startup::soundCheck_data()
{
    QTest::addColumn<bool>("safeMode");
    QTest::addColumn<bool>("soundFile");
    QTest::addColumn<bool>("warned");
    QTest::newRow("no alert.wav") << false << false << true;
    // Safe mode suppresses the warning but not the result: sound ends up off in all four rows.
    QTest::newRow("safe mode without alert.wav") << true << false << false;
    QTest::newRow("safe mode with alert.wav") << true << true << false;
    // The file is there but cannot be played (empty, and no sound output here): off, silently.
    QTest::newRow("alert.wav that cannot be played") << false << true << false;
}

void Test_keldaw32startup::soundCheck()
{
    QFETCH(bool, safeMode);
    QFETCH(bool, soundFile);
    QFETCH(bool, warned);
    PlatFakeSetSafeModeBoot(safeMode);
    if (soundFile)
        writeFile(QStringLiteral("alert.wav"), QByteArray());
    // Sounds asked for on the command line: the check turns them off all the same.
    QVERIFY(StartScanner(args({ QStringLiteral("none"), QStringLiteral("/lnf=N/A"), QStringLiteral("/AL") })));
    // The text without quotes is expected here, so /lnf=N/A keeps the built-in texts. With no /lnf
    // at all, the quoted loader default would appear, as in
    // languageIsAppliedBeforeTheSoundWarning.
    if (warned) {
        QCOMPARE(PlatFakeDialogsShown().size(), size_t { 1 });
        QCOMPARE(PlatFakeDialogsShown().front().MessageKind, int { PlatMessageWarning });
        QCOMPARE(PlatFakeDialogsShown().front().Caption, QStringLiteral("Kelda"));
        QCOMPARE(PlatFakeDialogsShown().front().Text, QString::fromLatin1(kBuiltInSoundWarning));
    } else {
        QVERIFY(PlatFakeDialogsShown().empty());
    }
    // Retries while handling events, because a file that is found but can't be played may be
    // reported as failing only after StartScanner has returned. Where sound is already off, it
    // passes at once.
    QTRY_VERIFY(!Settings.PlaySounds);
    QVERIFY(!frmMAIN->SoundReady());
    QVERIFY(!frmSETTINGS->cbPLAY_SOUND->isChecked());
    QVERIFY(!frmSETTINGS->cbPLAY_SOUND->isEnabled());
    // Playing now is harmless.
    frmMAIN->PlayAlertSound();
}

void Test_keldaw32startup::soundFileIsLookedForBesideTheProgramToo_data()
{
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QString>("found"); // "current", "program" or empty
    QTest::newRow("neither") << false << false << QString();
    QTest::newRow("current folder only") << true << false << "current";
    // An installed program started from the home folder: no warning any more.
    QTest::newRow("program folder only") << false << true << "program";
    // Both files exist, so this row fixes the search order: the current folder comes before the
    // program folder.
    QTest::newRow("both: the current folder's") << true << true << "current";
}

void Test_keldaw32startup::soundFileIsLookedForBesideTheProgramToo()
{
    QFETCH(bool, inCurrent);
    QFETCH(bool, besideProgram);
    QFETCH(QString, found);
    // The trailing slash matters, as the expected path is formed by appending the file name
    // directly.
    const QString program = m_work + QStringLiteral("/program/");
    QVERIFY(QDir().mkpath(program));
    if (inCurrent)
        writeFile(QStringLiteral("alert.wav"), QByteArray());
    if (besideProgram)
        writeFile(program + QStringLiteral("alert.wav"), QByteArray());
    // A folder of that name is no sound file.
    QVERIFY(QDir().mkpath(m_work + QStringLiteral("/elsewhere/alert.wav")));
    // A hit in the current folder is expected as the bare relative name, a hit beside the program
    // as a full path, and no hit as an empty string.
    const QString expected = found == QLatin1String("current") ? QStringLiteral("alert.wav")
        : found == QLatin1String("program")                     ? program + QStringLiteral("alert.wav")
                                                                : QString();
    QCOMPARE(FindAlertSound(program.toStdString()), expected);
    // The program folder passed here holds only a directory called alert.wav. The result therefore
    // depends on the current folder alone, and an existence test that accepted directories would
    // fail when inCurrent is false.
    QCOMPARE(FindAlertSound((m_work + QStringLiteral("/elsewhere/")).toStdString()),
        inCurrent ? QStringLiteral("alert.wav") : QString());
}

void Test_keldaw32startup::endDuringTheStartupScan()
{
    const QString folder = m_work + QStringLiteral("/pictures");
    QVERIFY(QDir().mkpath(folder));
    // Enough files that the scan still has work left when the timer fires. With only a few it
    // could finish first, and the count check below would prove nothing.
    for (int i = 0; i < 300; ++i)
        writeFile(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i), "not really a JPEG");
    writeFile(QStringLiteral("alert.wav"), QByteArray());
    // The end comes while the start-up scan handles pending events between two files.
    QTimer::singleShot(0, [] {
        // The shot comes once, at the first event handling after this point. If no scan were
        // running then, EndProgram would be skipped and the checks below would fail.
        if (frmMAIN && ScanRunning())
            frmMAIN->EndProgram();
    });
    // False has the same meaning as for the help switch: the caller must not start its event loop.
    QVERIFY(!StartScanner(args({ folder })));
    QVERIFY(EndRequested());
    QVERIFY(StopRequested);
    // Fewer than 300 checked files shows that the scan broke off instead of running to its end
    // before the program closed.
    QVERIFY(ScanCounters.Checked < 300);
    // The request stays pending for the next event loop, which main() therefore never enters.
    // Let a short loop take it, so later tests start without it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // exit() has no effect while no loop runs, so it is queued with a timer and takes effect
    // inside this exec().
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(Test_keldaw32startup)
#include "test_keldaw32startup.moc"
