#include "keldaw32/keldaw32picturereader.h"

#include "keldalib/picturedecode.h"
#include "keldalib/picturetypes.h"
#include "shared/platform/PlatThread.h"

#include <QFile>
#include <QImageReader>

#include <new>
#include <system_error>

namespace {

using Decoder = keldalib::PictureType;

/// The decoder of the picture type @p path's extension stands for, by the scanners' type table;
/// .jpeg pictures are shown as JPEGs whether or not their type is judged.
Decoder decoderFor(const QString& path)
{
    const std::string name = QFile::encodeName(path).toStdString();
    const size_t row = keldalib::PictureTypeRowOf(name);
    return row < keldalib::PictureTypeCount ? keldalib::PictureTypeTable[row].decoder : Decoder::Unsupported;
}

/// Takes the decoded rows straight into a picture, so nothing is copied row by row afterwards.
class ImageSink : public picture_decode::PictureSink
{
public:
    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        if (static_cast<std::uint64_t>(width) * height > picture_decode::MaxPicturePixels)
            return false;
        m_image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_BGR888);
        return !m_image.isNull();
    }
    std::uint8_t* Row(std::uint32_t y) override { return m_image.scanLine(static_cast<int>(y)); }
    bool RowDone(std::uint32_t) override { return true; }
    QImage Take() { return std::move(m_image); }

private:
    QImage m_image;
};

/// Reads @p path with @p decoder; a null picture when it cannot be read.
QImage loadPicture(const QString& path, Decoder decoder, std::uint64_t fitPixels)
{
    if (decoder == Decoder::Bitmap) {
        QImageReader reader(path, "bmp");
        reader.setDecideFormatFromContent(false);
        QImage picture = reader.read();
        return picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
    }
    ImageSink sink;
    picture_decode::DecodeStatus status = picture_decode::DecodeStatus::Damaged;
    try {
        status = picture_decode::DecodePictureFile(
            QFile::encodeName(path).constData(), keldalib::DecodedFormat(decoder), sink, fitPixels);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (status != picture_decode::DecodeStatus::Ok)
        return {};
    return sink.Take().convertToFormat(QImage::Format_RGB32);
}

} // namespace

PictureFileStamp PictureFileStamp::Of(const QString& path)
{
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    PictureFileStamp stamp;
    stamp.Size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    stamp.Modified = std::filesystem::last_write_time(file, error);
    if (error)
        return {};
    stamp.Exists = true;
    return stamp;
}

bool PictureShownByView(const QString& path)
{
    return decoderFor(path) != Decoder::Unsupported;
}

QImage LoadPictureForView(const QString& path, std::uint64_t fitPixels)
{
    const Decoder decoder = decoderFor(path);
    return decoder == Decoder::Unsupported ? QImage() : loadPicture(path, decoder, fitPixels);
}

void ReleasePicture(QImage&& picture)
{
    QImage held = std::move(picture);
    if (held.sizeInBytes() < (qsizetype { 1 } << 20))
        return;
    // Moved all the way, so that no reference is left here to be the last one.
    QThreadPool::globalInstance()->start([picture = std::move(held)]() mutable { picture = QImage(); });
}

PictureReader::PictureReader(QObject* parent)
    : QObject(parent)
{
    // One picture at a time: a newer request waits for the one being read, and replaces any waiting.
    m_pool.setMaxThreadCount(1);
}

PictureReader::~PictureReader()
{
    Cancel();
    m_pool.waitForDone();
}

int PictureReader::Request(const QString& path, FitFunction fit, std::uint64_t readPixels, qreal ratio)
{
    const int request = ++m_latest;
    m_reading = true;
    // Pictures asked for before and not yet begun are no longer wanted.
    m_pool.clear();
    m_pool.start([this, request, path, fit = std::move(fit), readPixels, ratio] {
        // The window's thread comes first: pictures are read with the processor time it leaves.
        static thread_local const bool lowered = PlatLowerThreadPriority();
        (void)lowered;
        ReadPicture answer;
        answer.Request = request;
        answer.Path = path;
        // A request overtaken before its turn is not read at all.
        if (request == m_latest) {
            answer.Stamp = PictureFileStamp::Of(path);
            QImage picture = answer.Stamp.Exists ? LoadPictureForView(path, readPixels) : QImage();
            answer.Failed = picture.isNull();
            answer.NaturalSize = picture.size();
            QSize shown = picture.isNull() || !fit ? QSize() : fit(picture.size());
            if (!picture.isNull() && shown.isValid() && (shown.width() < picture.width() || shown.height() < picture.height())
                && request == m_latest)
                answer.Fitted = picture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            else if (readPixels != 0)
                answer.Fitted = std::move(picture);
            if (!answer.Fitted.isNull())
                answer.Fitted.setDevicePixelRatio(ratio);
            if (readPixels == 0)
                answer.Natural = std::move(picture);
        }
        // An answer no longer wanted is dropped here, where its memory is freed without holding anyone up.
        if (request != m_latest)
            return;
        // Handed back to the reader's thread; dropped with the reader if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this, answer]() mutable { answered(std::move(answer)); }, Qt::QueuedConnection);
    });
    return request;
}

void PictureReader::Cancel()
{
    ++m_latest;
    m_reading = false;
    m_pool.clear();
}

void PictureReader::answered(ReadPicture&& picture)
{
    if (picture.Request != m_latest) {
        ReleasePicture(std::move(picture.Natural));
        ReleasePicture(std::move(picture.Fitted));
        return;
    }
    m_reading = false;
    Q_EMIT pictureRead(picture);
}
