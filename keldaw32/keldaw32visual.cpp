#include "keldaw32/keldaw32visual.h"

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32texts.h"
#include "shared/platform/PlatDialogs.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace {

constexpr int kInitialWidth = 115;
constexpr int kInitialHeight = 103;

/// The inside of a window showing a picture of @p picture size where the screen leaves @p room
/// (frame taken off) and a scroll bar is @p bar wide: the picture's size when it fits, else as
/// large as the room allows, with room for the scroll bars it will need.
QSize insideFor(QSize picture, QSize room, int bar)
{
    const bool tooWide = picture.width() > room.width();
    const bool tooHigh = picture.height() > room.height();
    if (!tooWide && !tooHigh)
        return picture;
    // A scroll bar along one side takes room from the other direction.
    return { std::min(room.width(), picture.width() + (tooHigh ? bar : 0)),
        std::min(room.height(), picture.height() + (tooWide ? bar : 0)) };
}

/// Until the window system has framed the window once, its frame is taken to be this large.
constexpr int kGuessedTitleBar = 40;
constexpr int kGuessedBorder = 8;

/// The picture inside the scroll area; the view draws it.
class PictureCanvas : public QWidget
{
public:
    explicit PictureCanvas(TfrmVISUALIZATION* view)
        : QWidget(nullptr)
        , m_view(view)
    {
        setObjectName(QStringLiteral("imgPICTURE"));
        // Everything is drawn by paintEvent; no background fill first, so large pictures do not flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_view->FormPaint();
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().window());
        m_view->DrawPicture(painter, rect());
    }

private:
    TfrmVISUALIZATION* m_view;
};

} // namespace

TfrmVISUALIZATION::TfrmVISUALIZATION(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVISUALIZATION"));
    setWindowIcon(KeldaIcon());
    setWindowTitle(QStringLiteral("KELDA"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    scrPICTURE = new QScrollArea(this);
    scrPICTURE->setObjectName(QStringLiteral("scrPICTURE"));
    scrPICTURE->setFrameShape(QFrame::NoFrame);
    // Scroll bars only when the picture is larger than the window.
    scrPICTURE->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrPICTURE->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrPICTURE->setAlignment(Qt::AlignCenter);
    // The keys are the window's: with the keyboard focus, the scroll area would take the arrows
    // for scrolling, and Left and Right would never step through the report.
    scrPICTURE->setFocusPolicy(Qt::NoFocus);
    imgPICTURE = new PictureCanvas(this);
    scrPICTURE->setWidget(imgPICTURE);
    scrPICTURE->move(0, 0);
    setFixedSize(kInitialWidth, kInitialHeight);
    scrPICTURE->resize(size());
    updatePictureWidget();
    m_clickClose.setSingleShot(true);
    connect(&m_clickClose, &QTimer::timeout, this, &TfrmVISUALIZATION::FormClick);
    connect(&m_reader, &PictureReader::pictureRead, this, &TfrmVISUALIZATION::pictureRead);
    ApplyWindowTexts(this, TextForm::Visualization);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Visualization);
        updatePictureWidget();
    });
}

TfrmVISUALIZATION::~TfrmVISUALIZATION() = default;

void TfrmVISUALIZATION::requestPicture(bool newPicture)
{
    m_centreOnArrival = newPicture;
    // The copy fitted into the window is made for the window this picture will get on this screen.
    QSize room;
    if (const QScreen* desktop = screen())
        room = desktop->availableGeometry().size() - frameExtra();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrPICTURE);
    const qreal ratio = devicePixelRatioF();
    auto fit = [room, bar, ratio](QSize natural) -> QSize {
        if (!room.isValid())
            return {};
        const QSize inside = insideFor(natural, room, bar);
        if (inside == natural)
            return {};
        return natural.scaled(inside, Qt::KeepAspectRatio) * ratio;
    };
    m_reader.Request(m_shownPath, fit, 0, ratio);
}

void TfrmVISUALIZATION::pictureRead(const ReadPicture& picture)
{
    if (picture.Path != m_shownPath)
        return;
    const QSize before = m_picture.size();
    m_stamp = picture.Stamp;
    m_stampValid = true;
    ReleasePicture(std::exchange(m_picture, picture.Natural));
    ReleasePicture(std::exchange(m_fittedPicture, picture.Fitted));
    const bool centre = m_centreOnArrival;
    m_centreOnArrival = false;
    if (centre || m_picture.size() != before)
        fitToPicture();
    // Every new picture is centred, so one after a larger one keeps its whole title bar in sight.
    if (centre && isVisible())
        placeOnScreen(true);
    updatePictureWidget();
    update();
    if (picture.Failed)
        reportLoadFailure();
}

void TfrmVISUALIZATION::reportLoadFailure()
{
    PlatMessageBox(PlatMessageError, KeldaCaption(), m_shownPath + Txt("DlgErrorWhileReadingFile"));
}

QSize TfrmVISUALIZATION::frameExtra() const
{
    // Once framed, the window system's own frame; before that a generous guess, so that the
    // title bar still lands on the screen.
    const QSize framed = frameGeometry().size() - size();
    if (isVisible() && (framed.width() > 0 || framed.height() > 0))
        return framed;
    return { 2 * kGuessedBorder, kGuessedTitleBar + kGuessedBorder };
}

bool TfrmVISUALIZATION::LargerThanWindow() const
{
    return !m_picture.isNull()
        && (m_picture.width() > scrPICTURE->width() || m_picture.height() > scrPICTURE->height());
}

void TfrmVISUALIZATION::fitToPicture()
{
    if (m_picture.isNull())
        return;
    // The picture fills the inside; the frame is added around it, so no strip of it is hidden.
    // A picture larger than the screen's free area gets a window as large as that area allows.
    QSize inside = m_picture.size();
    if (const QScreen* desktop = screen()) {
        inside = insideFor(m_picture.size(),
            desktop->availableGeometry().size() - frameExtra(),
            style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrPICTURE));
    }
    setFixedSize(inside);
    scrPICTURE->resize(inside);
    updatePictureWidget();
    placeOnScreen(false);
}

void TfrmVISUALIZATION::updatePictureWidget()
{
    // Fitted, the picture follows the window without scroll bars; at its natural size it scrolls.
    const Qt::ScrollBarPolicy bars = m_fitted ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    scrPICTURE->setHorizontalScrollBarPolicy(bars);
    scrPICTURE->setVerticalScrollBarPolicy(bars);
    scrPICTURE->setWidgetResizable(m_fitted);
    imgPICTURE->resize(m_fitted || m_picture.isNull() ? scrPICTURE->viewport()->size() : m_picture.size());
    const bool larger = LargerThanWindow();
    imgPICTURE->setToolTip(larger ? Txt("DlgInfoVisualizationClose") + QLatin1Char('\n') + Txt("DlgInfoVisualizationFit")
                                  : QString());
    imgPICTURE->update();
}

void TfrmVISUALIZATION::placeOnScreen(bool centre)
{
    const QScreen* desktop = screen();
    if (!desktop)
        return;
    const QRect free = desktop->availableGeometry();
    const QSize outer = size() + frameExtra();
    QPoint at = centre ? free.topLeft() + QPoint((free.width() - outer.width()) / 2, (free.height() - outer.height()) / 2)
                       : frameGeometry().topLeft();
    // Wholly on the free area, title bar included; the top left corner wins when it is too large.
    at.setX(std::max(free.left(), std::min(at.x(), free.right() + 1 - outer.width())));
    at.setY(std::max(free.top(), std::min(at.y(), free.bottom() + 1 - outer.height())));
    if (at != frameGeometry().topLeft())
        move(at);
}

void TfrmVISUALIZATION::ToggleFitToWindow()
{
    m_fitted = !m_fitted;
    updatePictureWidget();
}

void TfrmVISUALIZATION::DrawPicture(QPainter& painter, const QRect& area)
{
    if (m_picture.isNull())
        return;
    if (!m_fitted) {
        painter.drawImage(QPoint(0, 0), m_picture);
        return;
    }
    // Scaled down to fit, never up, keeping its proportions, in the middle of the window.
    QSize shown = m_picture.size();
    if (shown.width() > area.width() || shown.height() > area.height())
        shown.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.topLeft() + QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2),
        shown);
    // The copy the reader scaled for this window is drawn as it is; another size is scaled from
    // it while it is large enough, so that the full picture is scaled here only in a pinch.
    const QSize wanted = shown * painter.device()->devicePixelRatioF();
    const bool copyServes = !m_fittedPicture.isNull() && m_fittedPicture.width() >= wanted.width() - 1
        && m_fittedPicture.height() >= wanted.height() - 1;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, copyServes ? m_fittedPicture : m_picture);
}

void TfrmVISUALIZATION::ShowPicture(const QString& path)
{
    m_shownPath = path;
    setWindowTitle(QStringLiteral("KELDA - ") + path);
    // Every picture is first shown at its natural size.
    m_fitted = false;
    // Nothing of the previous picture is shown under this one's name while this one is read.
    ReleasePicture(std::move(m_picture));
    ReleasePicture(std::move(m_fittedPicture));
    m_stampValid = false;
    if (PictureShownByView(path)) {
        requestPicture(true);
    } else {
        m_reader.Cancel();
        if (isVisible())
            placeOnScreen(true);
    }
    updatePictureWidget();
    update();
}

void TfrmVISUALIZATION::FormPaint()
{
    if (m_shownPath.isEmpty()) {
        setWindowTitle(QStringLiteral("KELDA - "));
        return;
    }
    // A picture on its way is looked at once it arrives; a type the view does not show has nothing to read.
    if (m_reader.Reading() || !PictureShownByView(m_shownPath))
        return;
    if (m_stampValid && PictureFileStamp::Of(m_shownPath) == m_stamp)
        return;
    // The file changed since it was read: it is read again, and the window follows its new size.
    requestPicture(false);
}

void TfrmVISUALIZATION::paintEvent(QPaintEvent* event)
{
    // The picture widget covers the window; this only fills what it leaves.
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
}

void TfrmVISUALIZATION::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    placeOnScreen(true);
    // The window system frames the window only now: once it has, the size and place are checked again.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            fitToPicture();
    });
}

void TfrmVISUALIZATION::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // A picture that fits has nothing to fit: the click closes at once, as it always did.
    if (!LargerThanWindow() && !m_fitted) {
        FormClick();
        return;
    }
    if (!m_clickClose.isActive())
        m_clickClose.start(QApplication::doubleClickInterval());
}

void TfrmVISUALIZATION::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (!LargerThanWindow() && !m_fitted) {
        FormClick();
        return;
    }
    m_clickClose.stop();
    ToggleFitToWindow();
}

void TfrmVISUALIZATION::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CloseWindow();
        return;
    }
    // Stepping through the report without closing the view.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    if ((modifiers == Qt::NoModifier || ctrl)
        && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Space)) {
        event->accept();
        const int delta = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : ctrl ? 0 : 1;
        Q_EMIT stepRequested(delta, ctrl);
        return;
    }
    if (event->key() == Qt::Key_F && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        ToggleFitToWindow();
        return;
    }
    // Other keys do nothing here; QDialog's own Enter and Esc handling is skipped on purpose.
    QWidget::keyPressEvent(event);
}

void TfrmVISUALIZATION::closeEvent(QCloseEvent* event)
{
    CloseWindow();
    event->accept();
}

void TfrmVISUALIZATION::FormClick()
{
    m_clickClose.stop();
    hide();
}

void TfrmVISUALIZATION::CloseWindow()
{
    m_clickClose.stop();
    hide();
}
