#include "fenraw32/fenraw32blacklist.h"
#include "ui_fenraw32blacklist.h"

#include "fenraw32/fenraw32main.h"
#include "fenraw32/fenraw32settings.h"

#include <QCloseEvent>

TfrmBLACKLIST::TfrmBLACKLIST(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmBLACKLIST>())
{
    ui->setupUi(this);
    connect(ui->btnCLOSE, &QPushButton::clicked, this, &TfrmBLACKLIST::btnCLOSEClick);
}

TfrmBLACKLIST::~TfrmBLACKLIST() = default;

void TfrmBLACKLIST::closeEvent(QCloseEvent* event)
{
    event->ignore();
    btnCLOSEClick();
}

void TfrmBLACKLIST::btnCLOSEClick()
{
    hide();
    if (frmSETTINGS)
        frmSETTINGS->setEnabled(true);
    if (frmMAIN)
        frmMAIN->ReturnFromChildWindow();
}
