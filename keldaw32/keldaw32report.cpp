#include "keldaw32/keldaw32report.h"

#include <QCloseEvent>
#include <QResizeEvent>

TfrmREPORT::TfrmREPORT(QWidget* parent)
    : QDialog(parent)
{
}

TfrmREPORT::~TfrmREPORT() = default;

void TfrmREPORT::SetBusy(bool) { }
void TfrmREPORT::ShowCurrentObject(const QString&) { }
void TfrmREPORT::closeEvent(QCloseEvent* event)
{
    event->accept();
}
void TfrmREPORT::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}
bool TfrmREPORT::eventFilter(QObject* watched, QEvent* event)
{
    return QDialog::eventFilter(watched, event);
}
void TfrmREPORT::btnSTOPClick() { }
void TfrmREPORT::btnCLOSEClick() { }
void TfrmREPORT::btnCLEAR_HISTORYClick() { }
void TfrmREPORT::FormClose() { }
void TfrmREPORT::FormResize() { }
void TfrmREPORT::REPORTDblClick() { }
void TfrmREPORT::Picture1Click() { }
void TfrmREPORT::DeleteClick() { }
void TfrmREPORT::RenameClick() { }
void TfrmREPORT::Deleteall1Click() { }
void TfrmREPORT::Renameall1Click() { }
void TfrmREPORT::NoactionClick() { }

void ReturnToMainWindow() { }
void ClearHistory() { }
