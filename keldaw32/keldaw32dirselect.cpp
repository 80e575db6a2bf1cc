#include "keldaw32/keldaw32dirselect.h"

#include <QCloseEvent>
#include <QKeyEvent>

std::string PreviousLocality;

TfrmLOCALITY_SELECT::TfrmLOCALITY_SELECT(QWidget* parent)
    : QDialog(parent)
{
}

TfrmLOCALITY_SELECT::~TfrmLOCALITY_SELECT() = default;

void TfrmLOCALITY_SELECT::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
void TfrmLOCALITY_SELECT::closeEvent(QCloseEvent* event)
{
    event->accept();
}
void TfrmLOCALITY_SELECT::keyPressEvent(QKeyEvent* event)
{
    QDialog::keyPressEvent(event);
}
void TfrmLOCALITY_SELECT::FormShow() { }
void TfrmLOCALITY_SELECT::btnDIR_SELECTClick() { }
void TfrmLOCALITY_SELECT::btnOKClick() { }
void TfrmLOCALITY_SELECT::btnSCANClick() { }
void TfrmLOCALITY_SELECT::btnCANCELClick() { }
void TfrmLOCALITY_SELECT::FormClose() { }
