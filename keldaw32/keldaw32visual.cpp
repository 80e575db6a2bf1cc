#include "keldaw32/keldaw32visual.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

TfrmVISUALIZATION::TfrmVISUALIZATION(QWidget* parent)
    : QDialog(parent)
{
}

TfrmVISUALIZATION::~TfrmVISUALIZATION() = default;

void TfrmVISUALIZATION::ShowPicture(const QString& path)
{
    m_shownPath = path;
}
void TfrmVISUALIZATION::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
}
void TfrmVISUALIZATION::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
}
void TfrmVISUALIZATION::keyPressEvent(QKeyEvent* event)
{
    QDialog::keyPressEvent(event);
}
void TfrmVISUALIZATION::closeEvent(QCloseEvent* event)
{
    event->accept();
}
void TfrmVISUALIZATION::FormPaint() { }
void TfrmVISUALIZATION::FormClick() { }
void TfrmVISUALIZATION::CloseWindow() { }
