#include "keldaw32/keldaw32startup.h"

#include "keldaw32/keldaw32dirselect.h"
#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32texts.h"
#include "keldaw32/keldaw32visual.h"
#include "shared/ShrdLibExitSignal.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibLog.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/platform/PlatBoot.h"
#include "shared/platform/PlatDialogs.h"
#include "shared/platform/PlatProgram.h"
#include "shared/platform/PlatShell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

bool g_endRequested = false;

void createWindows()
{
    frmMAIN = new TfrmMAIN;
    frmLOCALITY_SELECT = new TfrmLOCALITY_SELECT(frmMAIN);
    frmVISUALIZATION = new TfrmVISUALIZATION(frmMAIN);
    frmREPORT = new TfrmREPORT(frmMAIN);
    frmSETTINGS = new TfrmSETTINGS(frmMAIN);
}

// The language choice: "N/A" stands for the built-in texts, anything else (even
// an empty text) names the language file the settings window's box then shows.
void applyLanguage(const std::string& choice)
{
    const bool builtIn = choice == LanguageBuiltInMarker;
    const QString shown = builtIn ? QString::fromLatin1(LanguageBuiltInItem) : DecodeAnsiText(choice);
    QComboBox* combo = frmSETTINGS ? frmSETTINGS->cbLANGUAGE_FILE_NAME : nullptr;
    if (combo) {
        // Text put there by the start-up is no user's choice: its change handler must not run.
        const QSignalBlocker quiet(combo);
        if (combo->isEditable())
            combo->setEditText(shown);
        else
            combo->setCurrentText(shown);
    }
    if (builtIn)
        SetBuiltInTexts();
    else if (combo && combo->currentText() == shown)
        LoadLanguageFile();
    else
        LoadLanguageFileNamed(choice);
}

void disableSoundBox()
{
    if (frmSETTINGS && frmSETTINGS->cbPLAY_SOUND) {
        frmSETTINGS->cbPLAY_SOUND->setChecked(false);
        frmSETTINGS->cbPLAY_SOUND->setEnabled(false);
    }
    Settings.PlaySounds = false;
}

void prepareSound()
{
    if (PlatSafeModeBoot()) {
        // A system started for repairs plays no sounds and says nothing about it.
        disableSoundBox();
    } else if (const QString sound = FindAlertSound(ProgramFolder); !sound.isEmpty()) {
        // A sound file that cannot be played (no sound output) turns the sounds off silently.
        if (!frmMAIN->OpenAlertSound(sound))
            disableSoundBox();
    } else {
        Settings.PlaySounds = false;
        PlatMessageBox(PlatMessageWarning, KeldaCaption(), Txt("DlgCannotOpenSoundDeviceWavFileMissing"));
        disableSoundBox();
    }
}

// Installed for everyone, the settings and the log live in the user's own folders: made now,
// and a folder that cannot be made is told once, before anything would be lost there.
void reportUserFolders()
{
    const std::string problems = PrepareUserFoldersOf({ ConfigFilePath(ProgramFolder, ScannerSettingsFileName),
        LogFilePath(ProgramFolder, EncodeFileName(frmSETTINGS->LogFileName())) });
    if (!problems.empty())
        PlatMessageBox(PlatMessageWarning, KeldaCaption(), DecodeAnsiText(problems));
}

bool namesLocality(const std::string& locality)
{
    if (locality == "*" || locality == "+")
        return true;
    if (locality.empty())
        return false;
    return QString::fromStdString(locality).toLower() != QLatin1String("none");
}

} // namespace

bool StartScanner(const std::vector<std::string>& arguments)
{
    g_endRequested = false;
    if (qApp)
        QApplication::setWindowIcon(KeldaIcon());

    CreateLogLines();
    ProgramFolder = PlatProgramFolder();

    // Configuration file, switches and the locality of the first argument, then the language choice.
    Settings = LoadScannerSettings(ScannerProgram::Windowed, ProgramFolder, arguments);
    Settings.LanguageChoice = ReadStartupLanguage(ConfigFilePath(ProgramFolder, ScannerSettingsFileName), arguments);

    createWindows();

    if (Settings.HelpRequested) {
        // Whether a viewer opened is not reported; the program ends either way.
        (void)PlatShellOpen(DecodeAnsiText(ProgramFolder) + QStringLiteral("warden.html"));
        return false;
    }

    applyLanguage(Settings.LanguageChoice);
    frmSETTINGS->CopySettingsToControls();
    reportUserFolders();
    prepareSound();
    frmREPORT->SetBusy(false);
    if (g_endRequested)
        return false;

    frmMAIN->show();
    if (namesLocality(Settings.CurrentLocality))
        StartScan();
    return !g_endRequested;
}

void DestroyScannerWindows()
{
    // The other windows are owned by the main window and go with it.
    delete frmMAIN;
    frmMAIN = nullptr;
    frmLOCALITY_SELECT = nullptr;
    frmVISUALIZATION = nullptr;
    frmREPORT = nullptr;
    frmSETTINGS = nullptr;
}

bool EndRequested()
{
    return g_endRequested;
}

void SetEndRequested(bool requested)
{
    g_endRequested = requested;
}

bool RouteExitSignalsToEndProgram(QObject* owner)
{
    return InstallExitSignalHandler(owner, [] {
        if (frmMAIN)
            frmMAIN->EndProgram();
        else
            SetEndRequested(true);
    });
}
