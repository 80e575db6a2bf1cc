#include "keldaw32/keldaw32settings.h"

#include <QCloseEvent>

TfrmSETTINGS::TfrmSETTINGS(QWidget* parent)
    : QDialog(parent)
{
}

TfrmSETTINGS::~TfrmSETTINGS() = default;

void TfrmSETTINGS::CopySettingsToControls() { }
int TfrmSETTINGS::MaxLogLengthKb() const
{
    return 1024;
}
void TfrmSETTINGS::closeEvent(QCloseEvent* event)
{
    event->accept();
}
void TfrmSETTINGS::cbBMPClick() { }
void TfrmSETTINGS::cbGIFClick() { }
void TfrmSETTINGS::cbJPGClick() { }
void TfrmSETTINGS::cbWMFClick() { }
void TfrmSETTINGS::rbFILE_REPORTClick() { }
void TfrmSETTINGS::rbFILE_RENAMEClick() { }
void TfrmSETTINGS::rbFILE_DELETEClick() { }
void TfrmSETTINGS::rbFILE_ACCESS_DENYClick() { }
void TfrmSETTINGS::cbPLAY_SOUNDClick() { }
void TfrmSETTINGS::cbWRITE_STATISTICS_TO_LOG_FILEClick() { }
void TfrmSETTINGS::btnLOAD_LOG_FILE_NAMEClick() { }
void TfrmSETTINGS::btnLOAD_LANGUAGE_FILEClick() { }
void TfrmSETTINGS::cbLANGUAGE_FILE_NAMEChange(const QString&) { }
void TfrmSETTINGS::btnLOAD_DEFAULT_SETTINGSClick() { }
void TfrmSETTINGS::btnSAVE_SETTINGSClick() { }
void TfrmSETTINGS::btnSETClick() { }

void LoadLanguageFile() { }
