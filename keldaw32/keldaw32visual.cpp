#include "keldaw32/keldaw32visual.h"

#include "keldalib/picturedecode.h"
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
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <cstring>
#include <optional>
#include <system_error>

namespace {

constexpr int kInitialWidth = 115;
constexpr int kInitialHeight = 103;

enum class Decoder { None, Bitmap, Jpeg, Gif, Metafile };

Decoder decoderFor(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return Decoder::Jpeg;
    if (extension == QLatin1String("bmp"))
        return Decoder::Bitmap;
    if (extension == QLatin1String("gif"))
        return Decoder::Gif;
    if (extension == QLatin1String("wmf"))
        return Decoder::Metafile;
    return Decoder::None;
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
    picture_decode::PictureFormat format = picture_decode::PictureFormat::Jpeg;
    if (decoder == Decoder::Gif)
        format = picture_decode::PictureFormat::Gif;
    else if (decoder == Decoder::Metafile)
        format = picture_decode::PictureFormat::Metafile;
    picture_decode::DecodedPicture decoded;
    if (picture_decode::DecodePictureFile(QFile::encodeName(path).constData(), format, decoded)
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

} // namespace

TfrmVISUALIZATION::TfrmVISUALIZATION(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVISUALIZATION"));
    setWindowIcon(KeldaIcon());
    setWindowTitle(QStringLiteral("KELDA"));
    // Everything is drawn by paintEvent; no background fill first, so large pictures do not flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kInitialWidth, kInitialHeight);
    ApplyWindowTexts(this, TextForm::Visualization);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Visualization);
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
    if (decoder == Decoder::None) {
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

void TfrmVISUALIZATION::fitToPicture()
{
    // The picture fills the client area; the frame is added around it, so no strip of it is hidden.
    if (!m_picture.isNull())
        setFixedSize(m_picture.size());
}

void TfrmVISUALIZATION::ShowPicture(const QString& path)
{
    m_shownPath = path;
    setWindowTitle(QStringLiteral("KELDA - ") + path);
    const bool loaded = refreshPicture(true);
    fitToPicture();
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
    FormPaint();
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (!m_picture.isNull())
        painter.drawImage(QPoint(0, 0), m_picture);
}

void TfrmVISUALIZATION::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (const QScreen* desktop = screen())
        move(desktop->geometry().center() - rect().center());
}

void TfrmVISUALIZATION::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    FormClick();
}

void TfrmVISUALIZATION::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CloseWindow();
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
    hide();
}

void TfrmVISUALIZATION::CloseWindow()
{
    hide();
}
