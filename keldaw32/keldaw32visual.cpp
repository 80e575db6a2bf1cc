#include "keldaw32/keldaw32visual.h"

#include "keldalib/picturedecode.h"
#include "keldalib/picturetypes.h"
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

namespace {

constexpr int kInitialWidth = 115;
constexpr int kInitialHeight = 103;

using Decoder = keldalib::PictureType;

/// The decoder of the picture type @p path's extension stands for, by the scanners' type table;
/// .jpeg pictures are shown as JPEGs whether or not their type is judged.
Decoder decoderFor(const QString& path)
{
    const std::string name = QFile::encodeName(path).toStdString();
    const size_t row = keldalib::PictureTypeRowOf(name);
    return row < keldalib::PictureTypeCount ? keldalib::PictureTypeTable[row].decoder : Decoder::Unsupported;
}

/// Reads the picture @p path with the decoder of its type; a null picture when it cannot be read.
QImage loadPicture(const QString& path, Decoder decoder)
{
    if (decoder == Decoder::Bitmap) {
        QImageReader reader(path, "bmp");
        reader.setDecideFormatFromContent(false);
        QImage picture = reader.read();
        return picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
    }
    picture_decode::DecodedPicture decoded;
    if (picture_decode::DecodePictureFile(
            QFile::encodeName(path).constData(), keldalib::DecodedFormat(decoder), decoded)
        != picture_decode::DecodeStatus::Ok)
        return {};
    const int width = static_cast<int>(decoded.width);
    const int height = static_cast<int>(decoded.height);
    QImage rows(width, height, QImage::Format_BGR888);
    if (rows.isNull())
        return {};
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.scanLine(y), decoded.pixels.data() + rowBytes * static_cast<size_t>(y), rowBytes);
    return rows.convertToFormat(QImage::Format_RGB32);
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

QImage LoadPictureForView(const QString& path)
{
    const Decoder decoder = decoderFor(path);
    return decoder == Decoder::Unsupported ? QImage() : loadPicture(path, decoder);
}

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
    imgPICTURE = new PictureCanvas(this);
    scrPICTURE->setWidget(imgPICTURE);
    scrPICTURE->move(0, 0);
    setFixedSize(kInitialWidth, kInitialHeight);
    scrPICTURE->resize(size());
    updatePictureWidget();
    m_clickClose.setSingleShot(true);
    connect(&m_clickClose, &QTimer::timeout, this, &TfrmVISUALIZATION::FormClick);
    ApplyWindowTexts(this, TextForm::Visualization);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Visualization);
        updatePictureWidget();
    });
}

TfrmVISUALIZATION::~TfrmVISUALIZATION() = default;

TfrmVISUALIZATION::FileStamp TfrmVISUALIZATION::stampOf(const QString& path)
{
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    FileStamp stamp;
    stamp.Size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    stamp.Modified = std::filesystem::last_write_time(file, error);
    if (error)
        return {};
    stamp.Exists = true;
    return stamp;
}

bool TfrmVISUALIZATION::refreshPicture(bool force)
{
    const Decoder decoder = decoderFor(m_shownPath);
    if (decoder == Decoder::Unsupported) {
        m_picture = QImage();
        m_stampValid = false;
        m_lastLoadFailed = false;
        return true;
    }
    const FileStamp stamp = stampOf(m_shownPath);
    if (!force && m_stampValid && stamp == m_stamp)
        return true;
    m_stamp = stamp;
    m_stampValid = true;
    m_picture = stamp.Exists ? loadPicture(m_shownPath, decoder) : QImage();
    m_lastLoadFailed = m_picture.isNull();
    return !m_lastLoadFailed;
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
        const QSize room = desktop->availableGeometry().size() - frameExtra();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrPICTURE);
        const bool tooWide = inside.width() > room.width();
        const bool tooHigh = inside.height() > room.height();
        // A scroll bar along one side takes room from the other direction.
        inside.rwidth() = std::min(room.width(), inside.width() + (tooHigh ? bar : 0));
        inside.rheight() = std::min(room.height(), inside.height() + (tooWide ? bar : 0));
        if (!tooWide && !tooHigh)
            inside = m_picture.size();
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

void TfrmVISUALIZATION::ShowPicture(const QString& path)
{
    m_shownPath = path;
    setWindowTitle(QStringLiteral("KELDA - ") + path);
    // Every picture is first shown at its natural size.
    m_fitted = false;
    const bool loaded = refreshPicture(true);
    fitToPicture();
    // Every new picture is centred, so one after a larger one keeps its whole title bar in sight.
    if (isVisible())
        placeOnScreen(true);
    update();
    if (!loaded)
        reportLoadFailure();
}

void TfrmVISUALIZATION::FormPaint()
{
    if (m_shownPath.isEmpty()) {
        setWindowTitle(QStringLiteral("KELDA - "));
        return;
    }
    const QSize before = m_picture.size();
    const FileStamp known = m_stamp;
    const bool knownValid = m_stampValid;
    const bool loaded = refreshPicture(false);
    if (knownValid && m_stamp == known)
        return;
    // Boxes and resizes must not run inside a paint event: they are queued to run right after it.
    if (!loaded)
        QMetaObject::invokeMethod(this, &TfrmVISUALIZATION::reportLoadFailure, Qt::QueuedConnection);
    else if (m_picture.size() != before)
        QMetaObject::invokeMethod(this, &TfrmVISUALIZATION::fitToPicture, Qt::QueuedConnection);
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
