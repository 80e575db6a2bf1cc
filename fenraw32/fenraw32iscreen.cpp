#include "fenraw32/fenraw32iscreen.h"
#include "ui_fenraw32iscreen.h"

#include "fenraw32/fenraw32main.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

QIcon FenraIcon()
{
    static const QIcon icon = [] {
        QIcon drawn;
        for (const int side : { 16, 32, 48, 64 }) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // A red shield with a white "F".
            QPainterPath shield;
            const qreal s = side;
            shield.moveTo(s * 0.5, s * 0.04);
            shield.lineTo(s * 0.92, s * 0.18);
            shield.cubicTo(s * 0.92, s * 0.62, s * 0.72, s * 0.84, s * 0.5, s * 0.97);
            shield.cubicTo(s * 0.28, s * 0.84, s * 0.08, s * 0.62, s * 0.08, s * 0.18);
            shield.closeSubpath();
            painter.fillPath(shield, QColor(0xB0, 0x10, 0x10));
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(side * 6 / 10);
            painter.setFont(font);
            painter.drawText(QRectF(0, 0, s, s * 0.9), Qt::AlignCenter, QStringLiteral("F"));
            painter.end();
            drawn.addPixmap(pixmap);
        }
        return drawn;
    }();
    return icon;
}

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
