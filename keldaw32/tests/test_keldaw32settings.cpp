/*
 * Drives the real settings window with clicks, key presses and direct calls, and checks that three
 * places agree: the controls of frmSETTINGS, the global Settings, and keldaw32.ini in
 * ProgramFolder. A change to a check box or action button reaches Settings at once through its
 * handler, CopySettingsToControls carries values the other way, and the file changes when the save
 * button's handler runs. Before each test row init makes a new temporary folder and new windows,
 * and cleanup undoes both, because the windows, Settings, the texts and the current folder are
 * shared by the whole process. Message boxes and file pickers go to a fake that records them, so
 * the tests read what would have been shown.
 */
#include "keldaw32/tests/keldaw32testsupport.h"

#include "shared/ShrdLibLanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <string>

namespace {

// Object names of the controls that follow the statistics box. They are looked up as text through
// control(), so renaming one in the window compiles and then stops the run in qFatal.
const char* const kLogControls[] = { "rbAPPEND_LOG",
    "rbOVERWRITE_LOG",
    "lblMAX_LOG_LENGTH",
    "edMAX_LOG_LENGTH",
    "edLOG_FILE_NAME",
    "btnLOAD_LOG_FILE_NAME",
    "gbLOG_MODE",
    "gbLOG_SIZE_LIMIT" };

// The lines a save adds for default settings, in the order they are written and without the
// section header. Tests compare whole files with it, so both the order and the CR LF ends matter.
const QByteArray kDefaultsSection = "*.BMP=Yes\r\n*.GIF=Yes\r\n*.JPG=Yes\r\n*.WMF=Yes\r\n"
                                    "ActionOnSuspiciousFile=Report\r\nStatisticsToLogFile=Yes\r\n"
                                    "PlaySounds=No\r\nLanguage=English\r\n";

// Looks the control up by object name at any depth below the window. A missing name ends the whole
// test program through qFatal instead of failing one test, so callers use the result without a
// null check.
QWidget* control(const char* name)
{
    auto* found = frmSETTINGS->findChild<QWidget*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// A missing name has already stopped the run in control(), so a null here means that the control
// exists but has another type.
QCheckBox* box(const char* name)
{
    auto* found = qobject_cast<QCheckBox*>(control(name));
    if (found == nullptr)
        qFatal("%s is no check box", name);
    return found;
}

// Collects the texts of one kind of message box in the order shown. File pickers are recorded in
// the same list and are left out by the test on What.
QStringList messages(int kind)
{
    QStringList texts;
    for (const PlatFakeDialog& shown : PlatFakeDialogsShown()) {
        if (shown.What == PlatFakeDialog::Message && shown.MessageKind == kind)
            texts << shown.Text;
    }
    return texts;
}

// Replaces any previous content. The file is opened without text mode, so CR LF pairs reach the
// disk as given, and a short write counts as failure. The QFile closes on return, so the caller
// can read the file straight away.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

/// The settings differ from the defaults in every field the window shows.
void changeEverything()
{
    // click() toggles, so this method relies on starting from the defaults: BMP, WMF and the
    // statistics box go from on to off, PNG from off to on. Calling it twice in one test would put
    // these back.
    frmSETTINGS->cbBMP->click();
    frmSETTINGS->cbWMF->click();
    box("cbPNG")->click();
    frmSETTINGS->rbFILE_RENAME->click();
    frmSETTINGS->cbPLAY_SOUND->setChecked(true);
    frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->click();
    frmSETTINGS->rbOVERWRITE_LOG->setChecked(true);
    frmSETTINGS->edLOG_FILE_NAME->setText(QStringLiteral("/tmp/other.log"));
    frmSETTINGS->edMAX_LOG_LENGTH->setText(QStringLiteral("12"));
    // The text is set before LoadLanguageFile, which takes no argument. Even with this path the
    // program then counts a language file as in use, which loadDefaultThenSave checks before it
    // resets everything.
    frmSETTINGS->cbLANGUAGE_FILE_NAME->setEditText(QStringLiteral("/nowhere/x.kld"));
    LoadLanguageFile();
    Settings.CurrentLocality = "/home";
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row with init and cleanup around each
// run.
class Test_keldaw32settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void layoutAndOwnership();
    void loadDefaultThenSave_data();
    void loadDefaultThenSave();
    void loadDefaultAndTheSoundFile_data();
    void loadDefaultAndTheSoundFile();
    void saveThatCannotWrite_data();
    void saveThatCannotWrite();
    void statisticsBoxEnablesTheLogControls();
    void accessDenyShownButNeverChosen();
    void controlsAndSettingsNeverDisagree();
    void copySettingsToControls_data();
    void copySettingsToControls();
    void damagedIniFiles_data();
    void damagedIniFiles();
    void newTypesSavedWhenOnOrNamed();
    void languageStoredOnSave_data();
    void languageStoredOnSave();
    void logFilePicker();
    void maxLogLength_data();
    void maxLogLength();
    void setCloseAndEscReturnToTheMainWindow_data();
    void setCloseAndEscReturnToTheMainWindow();
    void programEndsWithTheWindowOpen();

private:
    // Owned by the class; made in init and deleted in cleanup, so no ini file is left over from
    // one row to the next.
    QTemporaryDir* m_dir = nullptr;
    // The current folder as it was before the test, since some tests move the process elsewhere.
    QString m_savedCurrent;
};

void Test_keldaw32settings::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_savedCurrent = QDir::currentPath();
    // The trailing slash is part of the value. It points the program at the temporary folder, so
    // the tests find the saved file at m_dir/keldaw32.ini.
    ProgramFolder = EncodeFileName(m_dir->path()) + "/";
    CreateTestWindows();
}

// Runs after failed tests too. The texts go back to the built-in ones because a test may have
// loaded a language file, and the current folder is restored before m_dir is deleted, as that
// folder may be the current one.
void Test_keldaw32settings::cleanup()
{
    DestroyTestWindows();
    SetBuiltInTexts();
    QDir::setCurrent(m_savedCurrent);
    delete m_dir;
    m_dir = nullptr;
}

void Test_keldaw32settings::layoutAndOwnership()
{
    // The main window is the parent and so deletes this one, yet isWindow() must hold: it is a
    // window of its own, not a panel inside its parent.
    QCOMPARE(frmSETTINGS->parentWidget(), frmMAIN);
    QVERIFY(frmSETTINGS->isWindow());
    QVERIFY(!frmSETTINGS->windowIcon().isNull());
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("KELDA program settings"));
    const QStringList tabs
        = { QStringLiteral("Scan"), QStringLiteral("Actions"), QStringLiteral("Log file"), QStringLiteral("Language"),
              QStringLiteral("Harmless pictures") };
    // The count is compared first, since the loop alone would miss an extra page at the end.
    QCOMPARE(frmSETTINGS->tnPAGES->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(frmSETTINGS->tnPAGES->tabText(i), tabs[i]);
    QCOMPARE(frmSETTINGS->gbFILE_TYPES->title(), QStringLiteral(" File types "));
    QCOMPARE(frmSETTINGS->cbBMP->text(), QStringLiteral("*.bmp"));
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("keldaw32.log"));
    QVERIFY(frmSETTINGS->rbAPPEND_LOG->isChecked());
    QCOMPARE(frmSETTINGS->edMAX_LOG_LENGTH->text(), QStringLiteral("1024"));
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->count(), 1);
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->itemText(0), QStringLiteral("English (built in)"));

    // The buttons sit below the pages, left to right; the user cannot resize the window.
    frmSETTINGS->show();
    // Positions are read after the window has been shown, because Qt settles the layout at that
    // point.
    QVERIFY(QTest::qWaitForWindowExposed(frmSETTINGS));
    const int pagesBottom = frmSETTINGS->tnPAGES->geometry().bottom();
    QVERIFY(frmSETTINGS->btnLOAD_DEFAULT_SETTINGS->y() > pagesBottom);
    QVERIFY(frmSETTINGS->btnLOAD_DEFAULT_SETTINGS->x() < frmSETTINGS->btnSAVE_SETTINGS->x());
    QVERIFY(frmSETTINGS->btnSAVE_SETTINGS->x() < frmSETTINGS->btnSET->x());
    QCOMPARE(frmSETTINGS->minimumSize(), frmSETTINGS->maximumSize());
}

// In the second row [windows] is matched whatever its case, and *.bmp=No turns into *.BMP=Yes on
// the same line. The other keys are added after Extra=keep, before the blank line that precedes
// [After]. That is why the expected text takes kDefaultsSection from *.GIF onwards: the BMP line
// is already in place. PlaySounds under [Other] keeps its Yes.
void Test_keldaw32settings::loadDefaultThenSave_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // An empty "before" stands for no file at all: the test then writes none, and reading the
    // missing file is expected to give empty bytes.
    QTest::newRow("no file yet") << QByteArray() << "[Windows]\r\n" + kDefaultsSection;
    // Other sections, comments and keys stay; present keys are replaced in place.
    QTest::newRow("other keys and sections")
        << QByteArray(
               "; mine\r\n[Other]\r\nPlaySounds=Yes\r\n[windows]\r\n*.bmp=No\r\nExtra=keep\r\n\r\n[After]\r\nX=y\r\n")
        << "; mine\r\n[Other]\r\nPlaySounds=Yes\r\n[windows]\r\n*.BMP=Yes\r\nExtra=keep\r\n"
            + kDefaultsSection.mid(kDefaultsSection.indexOf("*.GIF")) + "\r\n[After]\r\nX=y\r\n";
}

// Moves everything away from the defaults, loads them and checks Settings, then the controls, then
// that the file is unchanged. After that it saves and compares the file byte for byte.
void Test_keldaw32settings::loadDefaultThenSave()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString ini = m_dir->filePath(QStringLiteral("keldaw32.ini"));
    if (!before.isEmpty())
        QVERIFY(writeFile(ini, before));

    changeEverything();
    // Makes sure that a language file is in use at this point; without it the later check that
    // none is in use would prove nothing.
    QVERIFY(LanguageFileInUse());
    QTest::mouseClick(frmSETTINGS->btnLOAD_DEFAULT_SETTINGS, Qt::LeftButton);

    QVERIFY(Settings.TestType[keldalib::PictureBmp] && Settings.TestType[keldalib::PictureGif] && Settings.TestType[keldalib::PictureJpg] && Settings.TestType[keldalib::PictureWmf]);
    QVERIFY(Settings.ActionReport && !Settings.ActionRename && !Settings.ActionDelete && !Settings.ActionAccessDeny);
    QVERIFY(Settings.StatisticsToLogFile && !Settings.PlaySounds);
    QVERIFY(Settings.CurrentLocality.empty());
    QVERIFY(frmSETTINGS->cbBMP->isChecked() && frmSETTINGS->cbWMF->isChecked());
    QVERIFY(frmSETTINGS->rbFILE_REPORT->isChecked() && !frmSETTINGS->cbPLAY_SOUND->isChecked());
    QVERIFY(frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->isChecked());
    for (const char* name : kLogControls)
        QVERIFY2(control(name)->isEnabled(), name);
    QVERIFY(frmSETTINGS->rbAPPEND_LOG->isChecked());
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("keldaw32.log"));
    QCOMPARE(frmSETTINGS->edMAX_LOG_LENGTH->text(), QStringLiteral("1024"));
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->currentText(), QStringLiteral("English (built in)"));
    QVERIFY(!LanguageFileInUse());
    // This wording tells which texts are active: the built-in ones say "Deny access", while those
    // used when a language file cannot be found say "Access deny".
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Deny access"));
    QVERIFY(PlatFakeDialogsShown().empty());
    // Loading the defaults changes memory and controls but not the disk. The file still equals
    // what the test put there, or is still missing.
    QCOMPARE(ReadWholeFile(ini), before);

    QTest::mouseClick(frmSETTINGS->btnSAVE_SETTINGS, Qt::LeftButton);
    // This also covers PNG, which changeEverything switched on: the expected text has no *.PNG
    // line, so loading the defaults must have switched it off again.
    QCOMPARE(ReadWholeFile(ini), after);
    // QCOMPARE needs the same type on both sides, hence size_t(1).
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].Caption, QStringLiteral("Kelda"));
    QCOMPARE(
        messages(PlatMessageInformation), QStringList { QStringLiteral("Configuration file keldaw32.ini saved.") });
}

void Test_keldaw32settings::loadDefaultAndTheSoundFile_data()
{
    QTest::addColumn<bool>("soundFile");
    QTest::addColumn<bool>("disabledBefore");
    QTest::addColumn<bool>("enabledAfter");
    // In these rows the box ends up enabled when the sound file exists and the box was enabled
    // before. Loading the defaults may disable it but must not enable one that was already
    // disabled.
    QTest::newRow("sound file present") << true << false << true;
    QTest::newRow("sound file missing") << false << false << false;
    QTest::newRow("disabled box stays disabled") << true << true << false;
}

void Test_keldaw32settings::loadDefaultAndTheSoundFile()
{
    QFETCH(bool, soundFile);
    QFETCH(bool, disabledBefore);
    QFETCH(bool, enabledAfter);
    // The sound file is looked for in the current folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The relative name lands in m_dir, which has just become the current folder.
    if (soundFile)
        QVERIFY(writeFile(QStringLiteral("alert.wav"), "RIFF"));
    // The box is switched on first, so that finding it off afterwards shows the work of the
    // defaults and not its initial state.
    frmSETTINGS->cbPLAY_SOUND->setChecked(true);
    frmSETTINGS->cbPLAY_SOUND->setEnabled(!disabledBefore);

    frmSETTINGS->btnLOAD_DEFAULT_SETTINGSClick();
    QVERIFY(!frmSETTINGS->cbPLAY_SOUND->isChecked());
    QVERIFY(!Settings.PlaySounds);
    QCOMPARE(frmSETTINGS->cbPLAY_SOUND->isEnabled(), enabledAfter);
}

void Test_keldaw32settings::saveThatCannotWrite_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("folder missing") << QStringLiteral("missing");
    QTest::newRow("file in place of the folder") << QStringLiteral("file");
    QTest::newRow("folder in place of the file") << QStringLiteral("folder");
}

// Each row makes keldaw32.ini impossible to write in a different way. Every one must end in a
// single error box that names the full path, with existing files left as they were.
void Test_keldaw32settings::saveThatCannotWrite()
{
    QFETCH(QString, setup);
    QString folder = m_dir->path();
    if (setup == QLatin1String("missing"))
        folder = m_dir->filePath(QStringLiteral("missing"));
    // A plain file takes the place of the folder, so a path such as plain/keldaw32.ini cannot be
    // opened.
    if (setup == QLatin1String("file")) {
        folder = m_dir->filePath(QStringLiteral("plain"));
        QVERIFY(writeFile(folder, "not a folder"));
    }
    // Here keldaw32.ini is itself a folder. The file inside it lets the test see that the failed
    // save did not remove or replace that folder.
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("keldaw32.ini")));
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("keldaw32.ini/keep")), "mine"));
    }
    // Replaces the value from init although the windows already exist, so saving has to read
    // ProgramFolder at the moment of the click.
    ProgramFolder = EncodeFileName(folder) + "/";
    const QString ini = folder + QStringLiteral("/keldaw32.ini");

    frmSETTINGS->btnSAVE_SETTINGSClick();
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(1));
    QCOMPARE(PlatFakeDialogsShown()[0].Caption, QStringLiteral("Kelda"));
    QCOMPARE(messages(PlatMessageError), QStringList { QStringLiteral("Unable to write to ") + ini });
    // Nothing the user had is touched.
    if (setup == QLatin1String("file"))
        QCOMPARE(ReadWholeFile(folder), QByteArray("not a folder"));
    if (setup == QLatin1String("folder"))
        QCOMPARE(ReadWholeFile(ini + QStringLiteral("/keep")), QByteArray("mine"));
}

// Values are set to something other than the defaults first, to show that disabling the controls
// neither clears nor resets them.
void Test_keldaw32settings::statisticsBoxEnablesTheLogControls()
{
    frmSETTINGS->edLOG_FILE_NAME->setText(QStringLiteral("/var/log/scan.log"));
    frmSETTINGS->edMAX_LOG_LENGTH->setText(QStringLiteral("77"));
    frmSETTINGS->rbOVERWRITE_LOG->setChecked(true);

    // The box starts checked, so the first click gives false and the second true.
    for (const bool on : { false, true }) {
        QTest::mouseClick(frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE, Qt::LeftButton);
        QCOMPARE(Settings.StatisticsToLogFile, on);
        for (const char* name : kLogControls)
            QVERIFY2(control(name)->isEnabled() == on, name);
        // The box itself must stay enabled while the others are off, or the user could not switch
        // them on again.
        QVERIFY(frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->isEnabled());
        QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("/var/log/scan.log"));
        QCOMPARE(frmSETTINGS->edMAX_LOG_LENGTH->text(), QStringLiteral("77"));
        QVERIFY(frmSETTINGS->rbOVERWRITE_LOG->isChecked());
    }
}

// The user cannot pick this action, but a value that is already in Settings must be displayed and
// must survive a save.
void Test_keldaw32settings::accessDenyShownButNeverChosen()
{
    QVERIFY(!frmSETTINGS->rbFILE_ACCESS_DENY->isEnabled());
    frmSETTINGS->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSETTINGS));
    // Index 1 is the "Actions" page. The button has to be on the visible page for the click to be
    // a real attempt, which the disabled button then ignores.
    frmSETTINGS->tnPAGES->setCurrentIndex(1);
    QTest::mouseClick(frmSETTINGS->rbFILE_ACCESS_DENY, Qt::LeftButton);
    QVERIFY(frmSETTINGS->rbFILE_REPORT->isChecked());
    QVERIFY(Settings.ActionReport && !Settings.ActionAccessDeny);

    // Both flags are changed by hand because no handler runs here; exactly one action flag should
    // be on when the settings are copied.
    Settings.ActionReport = false;
    Settings.ActionAccessDeny = true;
    frmSETTINGS->CopySettingsToControls();
    QVERIFY(frmSETTINGS->rbFILE_ACCESS_DENY->isChecked());
    QVERIFY(!frmSETTINGS->rbFILE_ACCESS_DENY->isEnabled());
    frmSETTINGS->btnSAVE_SETTINGSClick();
    const QByteArray ini = ReadWholeFile(m_dir->filePath(QStringLiteral("keldaw32.ini")));
    QVERIFY2(ini.contains("\r\nActionOnSuspiciousFile=AccessDeny\r\n"), ini.constData());
    // Counts the key as well, so that the value is stored once and not next to a second action
    // line.
    QCOMPARE(ini.count("ActionOnSuspiciousFile"), 1);
}

// setChecked() emits toggled but not clicked, so a handler connected to clicked alone would leave
// Settings behind and fail here.
void Test_keldaw32settings::controlsAndSettingsNeverDisagree()
{
    // Changes made by the program run the same handlers as clicks.
    frmSETTINGS->cbGIF->setChecked(false);
    QVERIFY(!Settings.TestType[keldalib::PictureGif]);
    frmSETTINGS->cbPLAY_SOUND->setChecked(true);
    QVERIFY(Settings.PlaySounds);
    frmSETTINGS->rbFILE_DELETE->setChecked(true);
    QVERIFY(Settings.ActionDelete && !Settings.ActionReport);
    frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->setChecked(false);
    QVERIFY(!Settings.StatisticsToLogFile);
    QVERIFY(!frmSETTINGS->edLOG_FILE_NAME->isEnabled());

    // One action at a time, whichever button is chosen.
    QRadioButton* const buttons[]
        = { frmSETTINGS->rbFILE_REPORT, frmSETTINGS->rbFILE_RENAME, frmSETTINGS->rbFILE_DELETE };
    // Runs parallel to buttons: entry i is the flag for button i. With chosen = 1, for example,
    // the flags must read false, true, false.
    bool* const flags[] = { &Settings.ActionReport, &Settings.ActionRename, &Settings.ActionDelete };
    for (int chosen = 0; chosen < 3; ++chosen) {
        buttons[chosen]->click();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(*flags[i], i == chosen);
        QVERIFY(!Settings.ActionAccessDeny);
    }
}

void Test_keldaw32settings::copySettingsToControls_data()
{
    QTest::addColumn<QString>("types"); // letters of the types that are on
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<bool>("sounds");
    QTest::newRow("defaults") << QStringLiteral("BGJW") << QStringLiteral("rbFILE_REPORT") << true << false;
    QTest::newRow("everything changed") << QStringLiteral("") << QStringLiteral("rbFILE_RENAME") << false << true;
    QTest::newRow("some types, delete") << QStringLiteral("GW") << QStringLiteral("rbFILE_DELETE") << true << true;
}

void Test_keldaw32settings::copySettingsToControls()
{
    QFETCH(QString, types);
    QFETCH(QString, action);
    QFETCH(bool, statistics);
    QFETCH(bool, sounds);

    Settings.TestType[keldalib::PictureBmp] = types.contains(QLatin1Char('B'));
    Settings.TestType[keldalib::PictureGif] = types.contains(QLatin1Char('G'));
    Settings.TestType[keldalib::PictureJpg] = types.contains(QLatin1Char('J'));
    Settings.TestType[keldalib::PictureWmf] = types.contains(QLatin1Char('W'));
    Settings.ActionReport = action == QLatin1String("rbFILE_REPORT");
    Settings.ActionRename = action == QLatin1String("rbFILE_RENAME");
    Settings.ActionDelete = action == QLatin1String("rbFILE_DELETE");
    Settings.StatisticsToLogFile = statistics;
    Settings.PlaySounds = sounds;
    // The copy is needed because setting the controls runs their handlers, which write to
    // Settings. Comparing with Settings itself would hide a value that was changed on the way.
    const ScannerSettings expected = Settings;

    frmSETTINGS->CopySettingsToControls();
    QCOMPARE(frmSETTINGS->cbBMP->isChecked(), expected.TestType[keldalib::PictureBmp]);
    QCOMPARE(frmSETTINGS->cbGIF->isChecked(), expected.TestType[keldalib::PictureGif]);
    QCOMPARE(frmSETTINGS->cbJPG->isChecked(), expected.TestType[keldalib::PictureJpg]);
    QCOMPARE(frmSETTINGS->cbWMF->isChecked(), expected.TestType[keldalib::PictureWmf]);
    QVERIFY(frmSETTINGS->findChild<QRadioButton*>(action)->isChecked());
    QCOMPARE(frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->isChecked(), statistics);
    // The statistics setting must also carry over to the controls that depend on it, not just to
    // its own box.
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->isEnabled(), statistics);
    QCOMPARE(frmSETTINGS->cbPLAY_SOUND->isChecked(), sounds);
    // The handlers wrote the same values back.
    QCOMPARE(Settings.TestType[keldalib::PictureBmp], expected.TestType[keldalib::PictureBmp]);
    QCOMPARE(Settings.TestType[keldalib::PictureWmf], expected.TestType[keldalib::PictureWmf]);
    QCOMPARE(Settings.ActionReport, expected.ActionReport);
    QCOMPARE(Settings.ActionRename, expected.ActionRename);
    QCOMPARE(Settings.ActionDelete, expected.ActionDelete);
    QCOMPARE(Settings.StatisticsToLogFile, statistics);
    QCOMPARE(Settings.PlaySounds, sounds);
}

// Each row names a broken ini file and the values that must still come out of it. typesOff holds
// the first letters of the types that end up off, so "G" means that GIF is off and the other three
// are on.
void Test_keldaw32settings::damagedIniFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("typesOff");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<bool>("sounds");
    QTest::addColumn<QString>("language"); // the start-up choice; "N/A": built-in texts

    const QString na = QStringLiteral("N/A");
    // A file without the keys reads every key as missing: sounds on, built-in texts.
    QTest::newRow("random bytes") << "settings_random.ini"
                                  << ""
                                  << "rbFILE_REPORT" << true << true << na;
    QTest::newRow("missing keys") << "settings_missing_keys.ini"
                                  << "G"
                                  << "rbFILE_RENAME" << true << true << na;
    // An empty value is not the same as a missing key: sounds are off here but on when the key is
    // absent. The picture types stay on in both cases.
    QTest::newRow("empty values") << "settings_empty_values.ini"
                                  << ""
                                  << "rbFILE_REPORT" << true << false << na;
    // The expected language is a path of 2047 characters, one slash and 2046 letters.
    QTest::newRow("huge values") << "settings_huge_values.ini"
                                 << ""
                                 << "rbFILE_REPORT" << true << false
                                 << QStringLiteral("/") + QString(2046, QLatin1Char('d'));
    QTest::newRow("NUL bytes, no line end") << "settings_nul_no_line_end.ini"
                                            << "W"
                                            << "rbFILE_DELETE" << false << true << na;
}

// Follows the start of the program by hand: the ini file is put in place, read into Settings and
// copied to the controls. This is needed because init created the windows before the file existed.
void Test_keldaw32settings::damagedIniFiles()
{
    QFETCH(QString, fixture);
    QFETCH(QString, typesOff);
    QFETCH(QString, action);
    QFETCH(bool, statistics);
    QFETCH(bool, sounds);
    QFETCH(QString, language);

    const QString ini = m_dir->filePath(QStringLiteral("keldaw32.ini"));
    QVERIFY(QFile::copy(QStringLiteral(TEST_DATA_DIR "/") + fixture, ini));
    Settings = LoadScannerSettings(ScannerProgram::Windowed, ProgramFolder, {});
    frmSETTINGS->CopySettingsToControls();

    QCOMPARE(frmSETTINGS->cbBMP->isChecked(), !typesOff.contains(QLatin1Char('B')));
    QCOMPARE(frmSETTINGS->cbGIF->isChecked(), !typesOff.contains(QLatin1Char('G')));
    QCOMPARE(frmSETTINGS->cbJPG->isChecked(), !typesOff.contains(QLatin1Char('J')));
    QCOMPARE(frmSETTINGS->cbWMF->isChecked(), !typesOff.contains(QLatin1Char('W')));
    QVERIFY(frmSETTINGS->findChild<QRadioButton*>(action)->isChecked());
    QCOMPARE(frmSETTINGS->cbWRITE_STATISTICS_TO_LOG_FILE->isChecked(), statistics);
    QCOMPARE(frmSETTINGS->cbPLAY_SOUND->isChecked(), sounds);

    // The language choice is read from the file by a separate call and is not among the values
    // that LoadScannerSettings is checked for.
    const std::string choice = ReadStartupLanguage(EncodeFileName(ini), {});
    QCOMPARE(DecodeAnsiText(choice), language);
    // A stored language file that is not there gives the loader's texts, and saving stores an empty value.
    if (language != QLatin1String(LanguageBuiltInMarker)) {
        // Rows that expect the built-in marker skip this part. The stored path goes into the combo
        // box first, then the loader is run as a user's choice would have it.
        frmSETTINGS->cbLANGUAGE_FILE_NAME->setEditText(language);
        LoadLanguageFile();
        QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Access deny"));
        frmSETTINGS->btnSAVE_SETTINGSClick();
        QVERIFY(ReadWholeFile(ini).contains("\r\nLanguage=\r\n"));
    }
}

// The types added since the first four are off by default and are written only when on or
// already in the file, so a file saved with them off is the same as ever.
void Test_keldaw32settings::newTypesSavedWhenOnOrNamed()
{
    const QString ini = m_dir->filePath(QStringLiteral("keldaw32.ini"));
    QStringList boxes;
    // The row number is also the index into TestType. The first ClassicPictureTypes rows must
    // start on and the later ones off.
    for (std::size_t row = 0; row < keldalib::PictureTypeCount; ++row) {
        boxes << frmSETTINGS->cbTYPES[row]->objectName();
        QCOMPARE(frmSETTINGS->cbTYPES[row]->isChecked(), row < keldalib::ClassicPictureTypes);
        QCOMPARE(frmSETTINGS->cbTYPES[row]->parentWidget(), frmSETTINGS->gbFILE_TYPES);
    }
    QCOMPARE(boxes,
        QStringList({ "cbBMP", "cbGIF", "cbJPG", "cbWMF", "cbPNG", "cbWEBP", "cbHEIC", "cbAVIF", "cbTIF", "cbJPEG" }));
    QCOMPARE(box("cbHEIC")->text(), QStringLiteral("*.heic, *.heif"));

    box("cbPNG")->click();
    box("cbTIF")->click();
    // PNG is row 4 and TIF row 8 in the list of boxes above, counted from 0.
    QVERIFY(Settings.TestType[4] && Settings.TestType[8]);
    frmSETTINGS->btnSAVE_SETTINGSClick();
    QByteArray saved = ReadWholeFile(ini);
    // The new keys come after the default lines and in row order, whatever order the boxes were
    // clicked in.
    QVERIFY2(saved.endsWith("\r\n*.PNG=Yes\r\n*.TIF=Yes\r\n"), saved.constData());

    // PNG now has a line in the file, so switching it off must write No. Leaving the line alone
    // would bring the old Yes back at the next read.
    box("cbPNG")->click();
    frmSETTINGS->btnSAVE_SETTINGSClick();
    saved = ReadWholeFile(ini);
    QVERIFY2(saved.endsWith("\r\n*.PNG=No\r\n*.TIF=Yes\r\n"), saved.constData());
    // Types that were never switched on get no line. The search for JPEG does not hit the *.JPG
    // line, which lacks the E.
    QVERIFY(!saved.contains("WEBP") && !saved.contains("HEIC") && !saved.contains("JPEG"));

    // Reads the file into a separate object, so the values come from disk and not from what the
    // clicks left in Settings.
    ScannerSettings read;
    ReadScannerSettingsFile(ini.toStdString(), ScannerProgram::Windowed, read);
    QVERIFY(!read.TestType[4] && read.TestType[8] && !read.TestType[5]);
    Settings = read;
    frmSETTINGS->CopySettingsToControls();
    QVERIFY(!box("cbPNG")->isChecked() && box("cbTIF")->isChecked());
}

// The built-in item and an empty box both store English. A file that exists is stored with its
// full path, and one that is gone is stored as an empty value.
void Test_keldaw32settings::languageStoredOnSave_data()
{
    const QString fixture = QStringLiteral(TEST_DATA_DIR "/lang_partial.kld");
    QTest::addColumn<QString>("comboText");
    QTest::addColumn<QString>("stored");
    QTest::newRow("built-in item") << QStringLiteral("English (built in)") << QStringLiteral("English");
    QTest::newRow("empty") << QString() << QStringLiteral("English");
    QTest::newRow("language file") << fixture << fixture;
    // A name without a folder is stored so that it reads back from anywhere.
    QTest::newRow("name in the current folder") << QStringLiteral("lang_partial.kld") << fixture;
    QTest::newRow("file that is gone") << QStringLiteral(TEST_DATA_DIR "/gone.kld") << QString();
}

void Test_keldaw32settings::languageStoredOnSave()
{
    QFETCH(QString, comboText);
    QFETCH(QString, stored);
    // Makes the bare name lang_partial.kld resolve to the fixture; cleanup restores the folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(TEST_DATA_DIR)));
    frmSETTINGS->cbLANGUAGE_FILE_NAME->setEditText(comboText);
    frmSETTINGS->btnSAVE_SETTINGSClick();
    const QByteArray ini = ReadWholeFile(m_dir->filePath(QStringLiteral("keldaw32.ini")));
    // No ini file existed before, so Language is the last line written and the end of the file can
    // be compared. The path is expected in the bytes Qt uses for file names.
    QVERIFY2(ini.endsWith("\r\nLanguage=" + QFile::encodeName(stored) + "\r\n"), ini.constData());
    // The save counts as successful in every row, including the one whose language file is gone.
    QCOMPARE(messages(PlatMessageInformation).size(), 1);
}

// The first click has no file name prepared in the fake, which acts like a cancelled picker: the
// typed name must stay. The second returns a name, which replaces it.
void Test_keldaw32settings::logFilePicker()
{
    frmSETTINGS->edLOG_FILE_NAME->setText(QStringLiteral("typed.log"));
    frmSETTINGS->btnLOAD_LOG_FILE_NAME->click();
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("typed.log"));

    PlatFakeSetNextFileName(QStringLiteral("/srv/logs/kelda.log"));
    frmSETTINGS->btnLOAD_LOG_FILE_NAME->click();
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("/srv/logs/kelda.log"));

    // Both pickers are recorded, the cancelled one too. Their Text holds the filter list, in which
    // Qt separates entries with two semicolons.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(2));
    const QString filter = PlatFakeDialogsShown()[0].Text;
    QVERIFY2(filter.startsWith(QStringLiteral("Holt.Barrier Log *.log (*.log)")), qPrintable(filter));
    QVERIFY2(filter.contains(QStringLiteral(";;All files *.* (*)")), qPrintable(filter));
    QVERIFY(messages(PlatMessageInformation).isEmpty() && messages(PlatMessageError).isEmpty());
}

// The result -1 means that the text is no usable length, while 0 is a valid one. Blanks around the
// number are accepted, -5 gives -1 and not -5, and 99999999999 does not fit in an int, whose
// largest value is 2147483647.
void Test_keldaw32settings::maxLogLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kb");
    QTest::newRow("initial") << QStringLiteral("1024") << 1024;
    QTest::newRow("blanks around") << QStringLiteral(" 64 ") << 64;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("words") << QStringLiteral("lots") << -1;
    QTest::newRow("fraction") << QStringLiteral("1.5") << -1;
    QTest::newRow("negative") << QStringLiteral("-5") << -1;
    QTest::newRow("too large") << QStringLiteral("99999999999") << -1;
}

void Test_keldaw32settings::maxLogLength()
{
    QFETCH(QString, text);
    QFETCH(int, kb);
    frmSETTINGS->edMAX_LOG_LENGTH->setText(text);
    QCOMPARE(frmSETTINGS->MaxLogLengthKb(), kb);
}

// The three ways to leave the window, which must all have the same effect.
void Test_keldaw32settings::setCloseAndEscReturnToTheMainWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Set") << QStringLiteral("set");
    QTest::newRow("close box") << QStringLiteral("close");
    QTest::newRow("Esc") << QStringLiteral("esc");
}

void Test_keldaw32settings::setCloseAndEscReturnToTheMainWindow()
{
    QFETCH(QString, how);
    // Sets up the state in which the settings window is open: the main window is visible but
    // disabled. The test can then see that leaving enables it again.
    frmMAIN->show();
    frmMAIN->setEnabled(false);
    frmSETTINGS->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSETTINGS));
    // JPG starts on, so this click switches it off; the check on Settings below relies on that.
    frmSETTINGS->cbJPG->click();
    frmSETTINGS->edLOG_FILE_NAME->setText(QStringLiteral("kept.log"));

    if (how == QLatin1String("set"))
        QTest::mouseClick(frmSETTINGS->btnSET, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QVERIFY(frmSETTINGS->close());
    else
        QTest::keyClick(frmSETTINGS->edLOG_FILE_NAME, Qt::Key_Escape);

    QVERIFY(!frmSETTINGS->isVisible());
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(frmMAIN->isEnabled());
    // Nothing is written; the changes stay for this run.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("keldaw32.ini"))));
    QVERIFY(!Settings.TestType[keldalib::PictureJpg]);
    QCOMPARE(frmSETTINGS->edLOG_FILE_NAME->text(), QStringLiteral("kept.log"));
}

// Closing the settings window normally brings the main window back, as the previous test shows.
// When the whole program is closing this must not happen, or the event loop would keep running.
void Test_keldaw32settings::programEndsWithTheWindowOpen()
{
    frmMAIN->show();
    frmMAIN->setEnabled(false);
    frmSETTINGS->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmSETTINGS));

    // Whatever order the windows are closed in, none comes back and the event loop ends.
    QTimer guard;
    // A limit of ten seconds: if a window stays open, the loop is left with code 1 and the
    // comparison fails instead of the test hanging.
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    // The zero delay lets the closing start from inside the event loop; a quit requested before
    // exec() has begun would have no effect on it.
    QTimer::singleShot(0, qApp, [] { QApplication::closeAllWindows(); });
    const int result = QApplication::exec();
    guard.stop();
    QCOMPARE(result, 0);
    QVERIFY(!frmSETTINGS->isVisible());
    QVERIFY(!frmMAIN->isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(Test_keldaw32settings)
#include "test_keldaw32settings.moc"
