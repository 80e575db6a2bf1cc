#include "keldaw32/keldaw32main.h"

#include <QCloseEvent>
#include <QIcon>

ScannerSettings Settings;
std::string ProgramFolder;

TfrmMAIN* frmMAIN = nullptr;
TfrmLOCALITY_SELECT* frmLOCALITY_SELECT = nullptr;
TfrmVISUALIZATION* frmVISUALIZATION = nullptr;
TfrmREPORT* frmREPORT = nullptr;
TfrmSETTINGS* frmSETTINGS = nullptr;

QIcon KeldaIcon()
{
    return QIcon(QStringLiteral(":/keldaw32/icon.svg"));
}

TfrmMAIN::TfrmMAIN(QWidget* parent)
    : QMainWindow(parent)
{
}

TfrmMAIN::~TfrmMAIN() = default;

void TfrmMAIN::OpenSettingsWindow() { }
void TfrmMAIN::OpenLocalityWindow() { }
void TfrmMAIN::OpenReportWindow() { }
void TfrmMAIN::OpenHelpFile(const char*) { }
void TfrmMAIN::ShowAboutBox() { }
void TfrmMAIN::EndProgram() { }
bool TfrmMAIN::SoundReady() const
{
    return false;
}
bool TfrmMAIN::OpenAlertSound()
{
    return false;
}
void TfrmMAIN::PlayAlertSound() { }
void TfrmMAIN::closeEvent(QCloseEvent* event)
{
    event->accept();
}
bool TfrmMAIN::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}
void TfrmMAIN::lblSCANClick() { }
void TfrmMAIN::lblAPP_SETTINGSClick() { }
void TfrmMAIN::lblLOCALITYClick() { }
void TfrmMAIN::lblREPORTClick() { }
void TfrmMAIN::lblAPP_HELPClick() { }
void TfrmMAIN::Image5Click() { }
void TfrmMAIN::lblHOMEPAGEClick() { }
void TfrmMAIN::lblAPP_ABOUTClick() { }
void TfrmMAIN::MenuScanLocalityClick() { }
void TfrmMAIN::MenuClearHistoryClick() { }
void TfrmMAIN::MenuExitApplicationClick() { }
void TfrmMAIN::MenuSubHelpClick() { }
void TfrmMAIN::buildWindow() { }
