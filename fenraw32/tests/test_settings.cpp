#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32texts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

template <typename T> T* control(const char* name)
{
    auto* found = frmSETTINGS->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void click(const char* name)
{
    control<QAbstractButton>(name)->click();
}

QStringList messageTexts()
{
    QStringList texts;
    for (const PlatFakeDialog& shown : PlatFakeDialogsShown())
        texts << shown.Text;
    return texts;
}

const char* const kLogControls[] = { "rbAPPEND_LOG",
    "rbOVERWRITE_LOG",
    "lblMAX_LOG_LENGTH",
    "edMAX_LOG_LENGTH",
    "edLOG_FILE_NAME",
    "btnLOAD_LOG_FILE_NAME",
    "gbLOG_MODE",
    "gbLOG_SIZE_LIMIT" };

} // namespace

class Test_settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void checkBoxesFollowTheirFields_data();
    void checkBoxesFollowTheirFields();
    void loadDefaultThenSaveWritesEveryKey();
    void noActionVersusDeny();
    void autostartChangesOnlyOnSave();
    void statisticsBoxEnablesTheLogControls();
    void unwritableIniShowsTheError();
    void autostartFolderWithoutRightsIsPassedOver();
    void autostartEntryThatCannotBeWrittenStopsTheSave();
    void languageValueStored_data();
    void languageValueStored();
    void languageChoiceReloadsTheTexts();
    void logFilePicker();
    void maxLogLength_data();
    void maxLogLength();
    void closeBoxHidesAndKeepsTheControls();

private:
    QString iniText() const;
    QString autostartEntry() const;
    QString programFolder() const { return QString::fromStdString(ProgramFolder); }

    QTemporaryDir* m_dir = nullptr;
    std::optional<std::string> m_oldConfigDirs;
};

void Test_settings::init()
{
    CreateTestWindows();
    SetBuiltInTexts();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // A blank in the program folder must survive into the autostart entry.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("My Programs")));
    ProgramFolder = m_dir->filePath(QStringLiteral("My Programs")).toStdString() + "/";
    if (const char* old = std::getenv("XDG_CONFIG_DIRS"))
        m_oldConfigDirs = old;
    ::setenv("XDG_CONFIG_DIRS", m_dir->filePath(QStringLiteral("xdg")).toUtf8().constData(), 1);
}

void Test_settings::cleanup()
{
    DestroyBlockerWindows();
    if (m_oldConfigDirs)
        ::setenv("XDG_CONFIG_DIRS", m_oldConfigDirs->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_DIRS");
    m_oldConfigDirs.reset();
    delete m_dir;
    m_dir = nullptr;
}

QString Test_settings::iniText() const
{
    return QString::fromUtf8(ReadWholeFile(programFolder() + QStringLiteral("fenraw32.ini")));
}

QString Test_settings::autostartEntry() const
{
    return QString::fromUtf8(
        ReadWholeFile(m_dir->filePath(QStringLiteral("xdg/autostart/fenra-pornographic-url-blocker.desktop"))));
}

void Test_settings::checkBoxesFollowTheirFields_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("field");
    const std::pair<const char*, bool BlockerSettings::*> boxes[] = {
        { "cbMONITOR_IEXPLORER", &BlockerSettings::MonitorInternetExplorer },
        { "cbMONITOR_MOZILLA_FIREFOX", &BlockerSettings::MonitorMozillaFireFox },
        { "cbMONITOR_NETSCAPE_BROWSER", &BlockerSettings::MonitorNetscapeNavigator },
        { "cbMONITOR_OPERA", &BlockerSettings::MonitorOpera },
        { "cbMONITOR_CHROMIUM", &BlockerSettings::MonitorChromium },
        { "cbUSE_BLACKLIST", &BlockerSettings::UseBlackListDetection },
        { "cbSRCH_KEYWORDS", &BlockerSettings::UseKeyWordDetection },
        { "cbSHOW_WARN_DLG", &BlockerSettings::ShowWarningOnBlockedURL },
        { "cbLAUNCH_APP_ON_WIN_START", &BlockerSettings::RunOnWindowsStart },
        { "cbWRITE_STATISTICS_TO_LOG_FILE", &BlockerSettings::StatisticsToLogFile },
    };
    for (int i = 0; i < int(std::size(boxes)); ++i)
        QTest::newRow(boxes[i].first) << QString::fromLatin1(boxes[i].first) << i;
}

void Test_settings::checkBoxesFollowTheirFields()
{
    QFETCH(QString, box);
    QFETCH(int, field);
    bool* const fields[] = { &Settings.MonitorInternetExplorer,
        &Settings.MonitorMozillaFireFox,
        &Settings.MonitorNetscapeNavigator,
        &Settings.MonitorOpera,
        &Settings.MonitorChromium,
        &Settings.UseBlackListDetection,
        &Settings.UseKeyWordDetection,
        &Settings.ShowWarningOnBlockedURL,
        &Settings.RunOnWindowsStart,
        &Settings.StatisticsToLogFile };
    auto* checkBox = frmSETTINGS->findChild<QCheckBox*>(box);
    QVERIFY(checkBox);
    QVERIFY(checkBox->isChecked() && *fields[field]);

    checkBox->click();
    QVERIFY(!*fields[field]);
    // A state the program sets counts as well, so box and field never disagree.
    checkBox->setChecked(true);
    QVERIFY(*fields[field]);
    // Only the edited field changes, and nothing is written.
    checkBox->click();
    int on = 0;
    for (bool* other : fields)
        on += *other ? 1 : 0;
    QCOMPARE(on, int(std::size(fields)) - 1);
    QVERIFY(!QFile::exists(programFolder() + QStringLiteral("fenraw32.ini")));
}

void Test_settings::loadDefaultThenSaveWritesEveryKey()
{
    for (const char* box : { "cbMONITOR_IEXPLORER",
             "cbMONITOR_CHROMIUM",
             "cbSRCH_KEYWORDS",
             "cbSHOW_WARN_DLG",
             "cbLAUNCH_APP_ON_WIN_START",
             "cbWRITE_STATISTICS_TO_LOG_FILE" })
        click(box);
    click("rbNO_ACTION");
    control<QLineEdit>("edLOG_FILE_NAME")->setText(QStringLiteral("other.log"));
    control<QLineEdit>("edMAX_LOG_LENGTH")->setText(QStringLiteral("5"));
    control<QRadioButton>("rbOVERWRITE_LOG")->setChecked(true);
    control<QComboBox>("cbLANGUAGE_FILE_NAME")->setEditText(QStringLiteral(TEST_DATA_DIR "/deutsch.fnd"));
    LoadLanguageFile();
    QVERIFY(frmSETTINGS->windowTitle() != QStringLiteral("FENRA - Program settings"));

    click("btnLOAD_DEFAULT_SETTINGS");
    // Every setting's box; the parental lock's network box shows the policy, no setting.
    for (QCheckBox* box : frmSETTINGS->findChildren<QCheckBox*>())
        QVERIFY2(box->isChecked() || box->objectName() == QLatin1String("cbLOCK_NETWORK"), qPrintable(box->objectName()));
    QVERIFY(Settings.MonitorInternetExplorer && Settings.MonitorChromium && Settings.UseKeyWordDetection
        && Settings.ShowWarningOnBlockedURL && Settings.RunOnWindowsStart && Settings.StatisticsToLogFile);
    QVERIFY(!Settings.NoActionChosen);
    QVERIFY(Settings.URLDenyAccess);
    QVERIFY(!control<QRadioButton>("rbNO_ACTION")->isChecked());
    QVERIFY(control<QRadioButton>("rbWINDOW_DENY_ACCESS")->isChecked());
    QVERIFY(control<QRadioButton>("rbAPPEND_LOG")->isChecked());
    QVERIFY(control<QLineEdit>("edLOG_FILE_NAME")->isEnabled());
    QCOMPARE(control<QLineEdit>("edLOG_FILE_NAME")->text(), QStringLiteral("fenraw32.log"));
    QCOMPARE(control<QLineEdit>("edMAX_LOG_LENGTH")->text(), QStringLiteral("1024"));
    QCOMPARE(control<QComboBox>("cbLANGUAGE_FILE_NAME")->currentText(), QStringLiteral("English (built in)"));
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("FENRA - Program settings"));
    // "Load default" writes nothing and says nothing.
    QVERIFY(PlatFakeDialogsShown().empty());
    QVERIFY(!QFile::exists(programFolder() + QStringLiteral("fenraw32.ini")));
    QVERIFY(autostartEntry().isEmpty());

    click("btnSAVE_SETTINGS");
    QCOMPARE(iniText(),
        QStringLiteral("[Windows]\r\n"
                       "MonitorInternetExplorer=Yes\r\n"
                       "MonitorMozillaFireFox=Yes\r\n"
                       "MonitorNetscapeNavigator=Yes\r\n"
                       "MonitorOpera=Yes\r\n"
                       "MonitorChromium=Yes\r\n"
                       "UseBlackListDetection=Yes\r\n"
                       "UseKeyWordDetection=Yes\r\n"
                       "URLDenyAccess=Yes\r\n"
                       "RunOnWindowsStart=Yes\r\n"
                       "ShowWarningOnBlockedURL=Yes\r\n"
                       "StatisticsToLogFile=Yes\r\n"
                       "Language=English\r\n"));
    QVERIFY(autostartEntry().contains(QStringLiteral("\nName=Fenra pornographic URL blocker\n")));
    QVERIFY(autostartEntry().contains(QStringLiteral("\nExec=\"") + programFolder() + QStringLiteral("fenraw32\"\n")));
    QCOMPARE(messageTexts(), QStringList({ "Configuration file fenraw32.ini saved." }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageInformation });
}

void Test_settings::noActionVersusDeny()
{
    click("rbNO_ACTION");
    QVERIFY(Settings.NoActionChosen);
    QVERIFY(!Settings.URLDenyAccess);
    QVERIFY(!control<QRadioButton>("rbWINDOW_DENY_ACCESS")->isChecked());
    click("btnSAVE_SETTINGS");
    QVERIFY(iniText().contains(QStringLiteral("\r\nURLDenyAccess=No\r\n")));
    // The no-action choice itself has no key.
    QVERIFY(!iniText().contains(QStringLiteral("NoAction"), Qt::CaseInsensitive));

    click("rbWINDOW_DENY_ACCESS");
    QVERIFY(!Settings.NoActionChosen);
    QVERIFY(Settings.URLDenyAccess);
    click("btnSAVE_SETTINGS");
    QVERIFY(iniText().contains(QStringLiteral("\r\nURLDenyAccess=Yes\r\n")));
    QCOMPARE(iniText().count(QStringLiteral("URLDenyAccess")), 1);
}

void Test_settings::autostartChangesOnlyOnSave()
{
    click("btnSAVE_SETTINGS");
    QVERIFY(!autostartEntry().isEmpty());

    click("cbLAUNCH_APP_ON_WIN_START");
    QVERIFY(!Settings.RunOnWindowsStart);
    QVERIFY(!autostartEntry().isEmpty());
    click("btnSAVE_SETTINGS");
    QVERIFY(autostartEntry().isEmpty());
    QVERIFY(iniText().contains(QStringLiteral("\r\nRunOnWindowsStart=No\r\n")));
    // Saving again with nothing to remove is harmless.
    click("btnSAVE_SETTINGS");
    QCOMPARE(messageTexts(), QStringList(3, QStringLiteral("Configuration file fenraw32.ini saved.")));
}

void Test_settings::statisticsBoxEnablesTheLogControls()
{
    control<QLineEdit>("edLOG_FILE_NAME")->setText(QStringLiteral("kept.log"));
    click("cbWRITE_STATISTICS_TO_LOG_FILE");
    QVERIFY(!Settings.StatisticsToLogFile);
    for (const char* name : kLogControls)
        QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
    QCOMPARE(control<QLineEdit>("edLOG_FILE_NAME")->text(), QStringLiteral("kept.log"));
    QVERIFY(control<QWidget>("cbWRITE_STATISTICS_TO_LOG_FILE")->isEnabled());

    click("cbWRITE_STATISTICS_TO_LOG_FILE");
    QVERIFY(Settings.StatisticsToLogFile);
    for (const char* name : kLogControls)
        QVERIFY2(control<QWidget>(name)->isEnabled(), name);
    QCOMPARE(frmSETTINGS->LogFileName(), QStringLiteral("kept.log"));
}

void Test_settings::unwritableIniShowsTheError()
{
    // Not even root can write a file below a plain file.
    QFile plain(m_dir->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ProgramFolder = plain.fileName().toStdString() + "/";

    click("btnSAVE_SETTINGS");
    QCOMPARE(messageTexts(),
        QStringList({ QStringLiteral("Unable to write to ") + plain.fileName() + QStringLiteral("/fenraw32.ini") }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageError });
    // The rest of the save, autostart included, is skipped.
    QVERIFY(autostartEntry().isEmpty());
}

void Test_settings::autostartFolderWithoutRightsIsPassedOver()
{
    QFile plain(m_dir->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ::setenv("XDG_CONFIG_DIRS", (plain.fileName() + QStringLiteral("/xdg")).toUtf8().constData(), 1);

    click("btnSAVE_SETTINGS");
    QCOMPARE(messageTexts(), QStringList({ "Configuration file fenraw32.ini saved." }));
    QVERIFY(iniText().endsWith(QStringLiteral("StatisticsToLogFile=Yes\r\nLanguage=English\r\n")));
}

void Test_settings::autostartEntryThatCannotBeWrittenStopsTheSave()
{
    // A folder where the entry belongs cannot be replaced by a file, whoever runs this.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("xdg/autostart/fenra-pornographic-url-blocker.desktop/x")));

    click("btnSAVE_SETTINGS");
    QCOMPARE(messageTexts(), QStringList({ "Failed to set data for 'Fenra pornographic URL blocker'" }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageError });
    QVERIFY(iniText().endsWith(QStringLiteral("\r\nRunOnWindowsStart=Yes\r\n")));
    QVERIFY(!iniText().contains(QStringLiteral("Language")));
}

void Test_settings::languageValueStored_data()
{
    QTest::addColumn<QString>("comboText");
    QTest::addColumn<QString>("stored");
    QTest::newRow("built-in item") << QStringLiteral("English (built in)") << QStringLiteral("English");
    QTest::newRow("empty") << QString() << QStringLiteral("English");
    QTest::newRow("existing file: its absolute path")
        << QStringLiteral(TEST_DATA_DIR "/../data/deutsch.fnd") << QStringLiteral(TEST_DATA_DIR "/deutsch.fnd");
    QTest::newRow("missing file: empty") << QStringLiteral(TEST_DATA_DIR "/gone.fnd") << QString();
}

void Test_settings::languageValueStored()
{
    QFETCH(QString, comboText);
    QFETCH(QString, stored);
    control<QComboBox>("cbLANGUAGE_FILE_NAME")->setEditText(comboText);
    click("btnSAVE_SETTINGS");
    QVERIFY2(
        iniText().endsWith(QStringLiteral("\r\nLanguage=") + stored + QStringLiteral("\r\n")), qPrintable(iniText()));
}

void Test_settings::languageChoiceReloadsTheTexts()
{
    auto* combo = control<QComboBox>("cbLANGUAGE_FILE_NAME");
    const QString german = QStringLiteral(TEST_DATA_DIR "/deutsch.fnd");

    // Typing reloads on every keystroke; the file's texts appear once the name is complete.
    combo->setFocus();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), german.chopped(1));
    QCOMPARE(Txt("DlgApplicationTerminated"), QStringLiteral("Application terminated."));
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
    QTest::keyClicks(combo->lineEdit(), german.right(1));
    QCOMPARE(Txt("DlgApplicationTerminated"), QStringLiteral("Anwendung beendet."));

    // Picking the one list item goes back to the built-in texts.
    QCOMPARE(combo->count(), 1);
    combo->setEditText(combo->itemText(0));
    Q_EMIT combo->textActivated(combo->itemText(0));
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("FENRA - Program settings"));
    QCOMPARE(combo->count(), 1);

    // "..." with a confirmed file names it in the box and loads it.
    PlatFakeSetNextFileName(german);
    click("btnLOAD_LANGUAGE_FILE");
    QCOMPARE(combo->currentText(), german);
    QCOMPARE(Txt("DlgApplicationTerminated"), QStringLiteral("Anwendung beendet."));
    QCOMPARE(PlatFakeDialogsShown().back().Text, QStringLiteral("Fenra language file *.fnd (*.fnd)"));

    // Cancelled while the box shows the built-in item, the loader looks for a
    // file of that name and falls back to its defaults.
    click("btnLOAD_DEFAULT_SETTINGS");
    click("btnLOAD_LANGUAGE_FILE");
    QCOMPARE(combo->currentText(), QStringLiteral("English (built in)"));
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
}

void Test_settings::logFilePicker()
{
    const QString chosen = m_dir->filePath(QStringLiteral("picked.log"));
    PlatFakeSetNextFileName(chosen);
    click("btnLOAD_LOG_FILE_NAME");
    QCOMPARE(control<QLineEdit>("edLOG_FILE_NAME")->text(), chosen);
    QCOMPARE(PlatFakeDialogsShown().back().Text, QStringLiteral("Holt.Barrier Log *.log (*.log);;All files *.* (*)"));

    click("btnLOAD_LOG_FILE_NAME");
    QCOMPARE(control<QLineEdit>("edLOG_FILE_NAME")->text(), chosen);
}

void Test_settings::maxLogLength_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kilobytes");
    QTest::newRow("number") << QStringLiteral("2048") << 2048;
    QTest::newRow("blanks around") << QStringLiteral(" 12 ") << 12;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("empty") << QString() << 1024;
    QTest::newRow("words") << QStringLiteral("much") << 1024;
    QTest::newRow("negative") << QStringLiteral("-5") << 1024;
    QTest::newRow("too large") << QStringLiteral("99999999999") << 1024;
}

void Test_settings::maxLogLength()
{
    QFETCH(QString, typed);
    QFETCH(int, kilobytes);
    control<QLineEdit>("edMAX_LOG_LENGTH")->setText(typed);
    QCOMPARE(frmSETTINGS->MaxLogLengthKb(), kilobytes);
    QVERIFY(frmSETTINGS->LogAppend());
    click("rbOVERWRITE_LOG");
    QVERIFY(!frmSETTINGS->LogAppend());
}

void Test_settings::closeBoxHidesAndKeepsTheControls()
{
    frmMAIN->findChild<QAction*>(QStringLiteral("pmAPP_SETTINGS"))->trigger();
    QVERIFY(frmSETTINGS->isVisible());
    control<QLineEdit>("edLOG_FILE_NAME")->setText(QStringLiteral("run.log"));
    click("rbOVERWRITE_LOG");

    frmSETTINGS->close();
    QVERIFY(!frmSETTINGS->isVisible());
    QVERIFY(frmMAIN->isEnabled());
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(PlatFakeDialogsShown().empty());
    QVERIFY(!QFile::exists(programFolder() + QStringLiteral("fenraw32.ini")));

    // The log values of this run are still there at the next showing.
    frmMAIN->findChild<QAction*>(QStringLiteral("pmAPP_SETTINGS"))->trigger();
    QCOMPARE(frmSETTINGS->LogFileName(), QStringLiteral("run.log"));
    QVERIFY(!frmSETTINGS->LogAppend());
}

QTEST_MAIN(Test_settings)
#include "test_settings.moc"
