#pragma once

// The picture scanner's main window: a page of command rows (scan, settings,
// locality, report list, help), link labels and a menu bar. It also holds the
// program-wide records every other window uses.

#include "keldaw32c/keldaw32csettings.h"

#include <QMainWindow>

#include <map>
#include <string>

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QSoundEffect;
class QString;
class TfrmLOCALITY_SELECT;
class TfrmREPORT;
class TfrmSETTINGS;
class TfrmVISUALIZATION;

/// The settings of the run: read at start-up, changed by the settings window.
extern ScannerSettings Settings;

/// The folder of the running program, with a trailing "/": keldaw32.ini and the help pages live there.
extern std::string ProgramFolder;

/**
 * The alert sound file: "alert.wav" in the current folder, else the one in
 * @p programFolder (with its trailing "/"), where an installed program keeps it.
 * @return its path, or an empty text when neither folder has it.
 */
QString FindAlertSound(const std::string& programFolder);

class TfrmMAIN : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMAIN(QWidget* parent = nullptr);
    ~TfrmMAIN() override;

    /// Opens the settings window on its first page, the main window disabled meanwhile.
    void OpenSettingsWindow();
    /// Opens the locality window, the main window disabled meanwhile.
    void OpenLocalityWindow();
    /// Opens the report window, the main window disabled meanwhile.
    void OpenReportWindow();
    /// Asks the desktop to open a help page of the program folder ("keldaw32.hlp" names map to pages).
    void OpenHelpFile(const char* helpName);
    /// Shows the about box.
    void ShowAboutBox();
    /// Ends the program at once, whatever window is open or whatever scan runs.
    void EndProgram();

    /// Whether the main window's alert sound could be prepared (the sound file opened).
    bool SoundReady() const;
    /// Prepares the alert sound from the sound file @p path (as FindAlertSound gives it).
    bool OpenAlertSound(const QString& path);
    /// Starts the alert sound and returns at once.
    void PlayAlertSound();
    /// How often the alert sound was asked for in this run, played or not (no sound output).
    int AlertSoundRequests() const { return m_alertRequests; }

    // Controls under their fixed object names; texts are pushed into them by name.
    QLabel* lblSCAN = nullptr;
    QLabel* lblSCAN_INFO = nullptr;
    QLabel* lblAPP_SETTINGS = nullptr;
    QLabel* lblAPP_SETTINGS_INFO = nullptr;
    QLabel* lblLOCALITY = nullptr;
    QLabel* lblLOCALITY_INFO = nullptr;
    QLabel* lblREPORT = nullptr;
    QLabel* lblREPORT_INFO = nullptr;
    QLabel* lblAPP_HELP = nullptr;
    QLabel* lblAPP_HELP_INFO = nullptr;
    QLabel* lblRESOURCES = nullptr;
    QLabel* lblAPP_UPDATE = nullptr;
    QLabel* lblHOMEPAGE = nullptr;
    QLabel* lblAPP_ABOUT = nullptr;
    QLabel* lblAPP_MAIN_INFO0 = nullptr;
    QLabel* lblAPP_MAIN_INFO1 = nullptr;
    QLabel* lblAPP_MAIN_INFO2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image5 = nullptr;
    QLabel* Image10 = nullptr;
    QLabel* Image16 = nullptr;
    QMenu* MenuFile = nullptr;
    QMenu* MenuHelp = nullptr;
    QAction* MenuScanLocality = nullptr;
    QAction* MenuAppSettings = nullptr;
    QAction* MenuLocality = nullptr;
    QAction* MenuReportList = nullptr;
    QAction* MenuClearHistory = nullptr;
    QAction* MenuExitApplication = nullptr;
    /// Checked: the scans report the pictures marked harmless as well (like /HARMLESS-).
    QAction* MenuShowHarmless = nullptr;
    QAction* MenuSubHelp = nullptr;
    QAction* MenuAboutProgram = nullptr;
    QSoundEffect* MediaPlayer = nullptr;

    /// Removes the hover underline from every label (the mouse may never leave a label of a disabled window).
    void ClearHoverUnderlines();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public Q_SLOTS:
    void lblSCANClick();
    void lblAPP_SETTINGSClick();
    void lblLOCALITYClick();
    void lblREPORTClick();
    void lblAPP_HELPClick();
    void Image5Click();
    void lblHOMEPAGEClick();
    void lblAPP_ABOUTClick();
    void MenuScanLocalityClick();
    void MenuClearHistoryClick();
    void MenuExitApplicationClick();
    /// Turns on or off showing the suspicious pictures marked harmless, for this run.
    void MenuShowHarmlessClick(bool show);
    void MenuSubHelpClick();

private:
    void buildWindow();
    void applyTexts();
    void connectCommands();
    void soundFailed();

    using Command = void (TfrmMAIN::*)();
    std::map<QObject*, Command> m_clickCommands;
    QWidget* m_sidePanel = nullptr;
    bool m_soundReady = false;
    int m_alertRequests = 0;
    bool m_centred = false;
};

// The program's windows, each created once at start-up, in this order, and kept until exit.
extern TfrmMAIN* frmMAIN;
extern TfrmLOCALITY_SELECT* frmLOCALITY_SELECT;
extern TfrmVISUALIZATION* frmVISUALIZATION;
extern TfrmREPORT* frmREPORT;
extern TfrmSETTINGS* frmSETTINGS;

/// The program's icon, drawn from its artwork; every window and message box carries it.
QIcon KeldaIcon();

/// The program's name, the caption of its message boxes.
QString KeldaCaption();

/// The address the "HomePage" link opens.
QString KeldaHomePage();
