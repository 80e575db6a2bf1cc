// Where the picture scanner keeps its files: beside the program in a build
// folder, in the user's own folders when installed for everyone (the program
// folder holds the marker "user-files" and stays untouched).

#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include "shared/platform/fake/PlatProgramFake.h"
#include "shared/tests/userfilestest.h"

#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <memory>

namespace fs = std::filesystem;

// Starts the scanner inside a throw-away sandbox and checks which folder it reads its settings and
// sound file from, and where its settings and log end up. init() rebuilds the sandbox and resets
// the globals for each test row; a test then marks the sandbox as installed, or alters its files,
// before it starts the scanner. Results are read back from ScanCounters, Settings, the recorded
// dialogs and the files on disk. cleanup() puts the process-wide state back.
class Test_keldaw32userfiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void folderOfTheProgramAndTheUser_data();
    void folderOfTheProgramAndTheUser();
    void installedFindsItsOwnSoundFile_data();
    void installedFindsItsOwnSoundFile();
    void installedReadsTheUsersSettings();
    void foldersThatCannotBeMadeAreToldOnceAndTheScanStillRuns();

private:
    // Passes the pictures folder alone, so which picture types are judged is left to the settings.
    bool startScan();
    std::unique_ptr<UserFilesSandbox> m_box;
    // The current folder belongs to the whole process, so init() keeps the old one here for
    // cleanup() to restore.
    fs::path m_previous;
};

namespace {

// The sandbox's one picture is a bitmap, so the suspicious count shows whether this file was
// obeyed: 0 if it was, 1 if not.
constexpr char kAdministratorsIni[] = "[Windows]\r\n*.BMP=No\r\n";

// Keeps the order in which the boxes appeared and skips dialogs of other kinds, so tests can
// compare the whole list.
QStringList messages()
{
    QStringList texts;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            texts << dialog.Text;
    }
    return texts;
}

} // namespace

void Test_keldaw32userfiles::init()
{
    m_box = std::make_unique<UserFilesSandbox>();
    QVERIFY(m_box->Valid());
    PlatFakeSetProgramFolder(m_box->Program());
    frmMAIN = nullptr;
    // Globals and the fakes' records outlive a test; a count or dialog left from the previous row
    // would spoil the next comparison.
    ScanCounters = ScanCountersRecord {};
    StopRequested = false;
    PreviousLocality.clear();
    PlatFakeDialogsReset();
    PlatFakeShellReset();
    PlatFakeSetSafeModeBoot(false);
    UserFilesSandbox::WriteFile(m_box->Program() + "keldaw32.ini", kAdministratorsIni);
    fs::create_directories(m_box->Root() / "pictures");
    QVERIFY(WriteSkinBitmap(QString::fromStdString((m_box->Root() / "pictures" / "skin.bmp").string()), 5000));
    // The current folder, with the alert sound the start-up looks for there.
    fs::create_directories(m_box->Root() / "work");
    // Without this file an installed start-up warns about the sound, and tests that expect no
    // messages would fail.
    UserFilesSandbox::WriteFile(m_box->Root() / "work" / "alert.wav", "");
    m_previous = fs::current_path();
    fs::current_path(m_box->Root() / "work");
}

void Test_keldaw32userfiles::cleanup()
{
    DestroyScannerWindows();
    // Must come before m_box is released, so that the process does not still stand in a sandbox
    // folder at that moment.
    fs::current_path(m_previous);
    SetBuiltInTexts();
    PlatFakeSetProgramFolder({});
    m_box.reset();
}

bool Test_keldaw32userfiles::startScan()
{
    return StartScanner({ (m_box->Root() / "pictures").string() });
}

void Test_keldaw32userfiles::folderOfTheProgramAndTheUser_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("build folder") << false;
    QTest::newRow("installed") << true;
}

void Test_keldaw32userfiles::folderOfTheProgramAndTheUser()
{
    QFETCH(bool, installed);
    if (installed)
        m_box->MarkInstalled();
    QVERIFY(startScan());
    QVERIFY(messages().isEmpty());
    // The administrator's settings leave bitmaps out only where they are the program's own.
    QCOMPARE(ScanCounters.Suspicious, installed ? 1 : 0);
    // Saving makes the program write its settings, so the checks below can see which folder it
    // chose.
    frmSETTINGS->btnSAVE_SETTINGS->click();
    QCOMPARE(messages(), QStringList({ QStringLiteral("Configuration file keldaw32.ini saved.") }));

    const fs::path ini = installed ? m_box->Config() / "keldaw32.ini" : fs::path(m_box->Program()) / "keldaw32.ini";
    const fs::path log = installed ? m_box->State() / "keldaw32.log" : m_box->Root() / "work" / "keldaw32.log";
    // init() writes no PlaySounds entry, so finding one proves that the save reached this file.
    QVERIFY(UserFilesSandbox::ReadFile(ini).find("PlaySounds=") != std::string::npos);
    QVERIFY(UserFilesSandbox::ReadFile(log).find("Kelda for Windows 95-XP") != std::string::npos);
    if (installed) {
        QCOMPARE(UserFilesSandbox::ReadFile(m_box->Program() + "keldaw32.ini"), std::string(kAdministratorsIni));
        QVERIFY(!fs::exists(m_box->Root() / "work" / "keldaw32.log"));
        QCOMPARE(UserFilesSandbox::Mode(m_box->Config()), 0700);
        QCOMPARE(UserFilesSandbox::Mode(m_box->State()), 0700);
    } else {
        // (The sound output may keep its own folder in the home.)
        QVERIFY(!fs::exists(m_box->Config()));
        QVERIFY(!fs::exists(m_box->State()));
    }
}

void Test_keldaw32userfiles::installedFindsItsOwnSoundFile_data()
{
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("started from a folder without it") << false << true;
    QTest::newRow("neither folder has it") << false << false;
    QTest::newRow("current folder only") << true << false;
}

void Test_keldaw32userfiles::installedFindsItsOwnSoundFile()
{
    QFETCH(bool, inCurrent);
    QFETCH(bool, besideProgram);
    m_box->MarkInstalled();
    // init() has already put the sound file in the current folder, so the rows that want it absent
    // take it away.
    if (!inCurrent)
        fs::remove(m_box->Root() / "work" / "alert.wav");
    if (besideProgram)
        UserFilesSandbox::WriteFile(m_box->Program() + "alert.wav", "");
    QVERIFY(StartScanner({ "none", "/lnf=N/A" }));
    const QStringList warning { QStringLiteral("Can not find file alert.wav file. Sound disabled.") };
    // One copy in either folder is enough: false/true and true/false expect no message,
    // false/false expects the warning.
    QCOMPARE(messages(), inCurrent || besideProgram ? QStringList {} : warning);
}

void Test_keldaw32userfiles::installedReadsTheUsersSettings()
{
    m_box->MarkInstalled();
    UserFilesSandbox::WriteFile(m_box->Config() / "keldaw32.ini", "[Windows]\r\n*.GIF=No\r\nLanguage=N/A\r\n");
    QVERIFY(StartScanner({}));
    // The administrator's file turns bitmaps off and the user's turns GIF off. Bitmaps on with GIF
    // off means that only the user's file took effect.
    QVERIFY(Settings.TestType[keldalib::PictureBmp]);
    QVERIFY(!Settings.TestType[keldalib::PictureGif]);
}

void Test_keldaw32userfiles::foldersThatCannotBeMadeAreToldOnceAndTheScanStillRuns()
{
    m_box->MarkInstalled();
    m_box->BreakHome();
    QVERIFY(startScan());

    // The home is a plain file here, so making a folder beneath it fails with ENOTDIR.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const QString tail
        = QStringLiteral(". The program goes on with its defaults; what it would keep there is not saved.");
    const QStringList shown = messages();
    QVERIFY(!shown.isEmpty());
    // Both folders are told in one box, a line each, settings folder first.
    QCOMPARE(shown.front(),
        QStringLiteral("Unable to use the folder ") + QString::fromStdString(m_box->Config().string())
            + QStringLiteral(": ") + reason + tail + QStringLiteral("\n") + QStringLiteral("Unable to use the folder ")
            + QString::fromStdString(m_box->State().string()) + QStringLiteral(": ") + reason + tail);
    QCOMPARE(PlatFakeDialogsShown().front().MessageKind, int(PlatMessageWarning));
    // The scan ran with the defaults; only the log it could not write is reported after it.
    QCOMPARE(ScanCounters.Suspicious, 1);
    // Exactly two messages: the joint folder warning, then the one about the log. The count is
    // checked before shown[1] is read.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[1].contains(QString::fromStdString(m_box->State().string())));
    // The file standing in for the home must keep its content; the program may not replace it with
    // a folder.
    QCOMPARE(UserFilesSandbox::ReadFile(m_box->Home()), std::string("not a folder"));
}

QTEST_MAIN(Test_keldaw32userfiles)
#include "test_keldaw32userfiles.moc"
