#include "fenraw32/fenraw32iscreen.h"
#include "ui_fenraw32iscreen.h"

#include "fenraw32/fenraw32main.h"
#include "fenraw32/fenraw32windows.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>

TfrmAPP_INIT::TfrmAPP_INIT(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , ui(std::make_unique<Ui::TfrmAPP_INIT>())
{
    ui->setupUi(this);
    setFixedSize(377, 202);
    QPalette caption = palette();
    caption.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
    setPalette(caption);
    setAutoFillBackground(true);
    ui->imgICON->setPixmap(FenraIcon().pixmap(ui->imgICON->size()));

    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    ui->lblFENRA->setPalette(white);
    QFont big = ui->lblFENRA->font();
    big.setPixelSize(32);
    big.setBold(true);
    ui->lblFENRA->setFont(big);
    QPalette silver = palette();
    silver.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
    ui->lblVERSION->setPalette(silver);
    ui->lblAUTHOR->setPalette(silver);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TfrmAPP_INIT::TimerTimer);
}

TfrmAPP_INIT::~TfrmAPP_INIT()
{
    if (frmAPP_INIT == this)
        frmAPP_INIT = nullptr;
}

void TfrmAPP_INIT::TimerTimer()
{
    hide();
    if (frmMAIN)
        frmMAIN->ShowIfNoTray();
    if (frmAPP_INIT == this)
        frmAPP_INIT = nullptr;
    deleteLater();
}
