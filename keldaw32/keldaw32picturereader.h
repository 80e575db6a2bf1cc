#pragma once

// Reading pictures for showing them, off the window's thread: the picture view and the
// report's preview pane ask for a file and get it back decoded and scaled, so that stepping
// through large photos never holds the window up. Only the answer to the latest request is
// handed back; older ones still being read are dropped.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

/// What a file looked like when it was read; a change means it is to be read again.
struct PictureFileStamp
{
    bool Exists = false;
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type Modified {};
    bool operator==(const PictureFileStamp&) const = default;

    /// The stamp of @p path as it is now; Exists false when it cannot be looked at.
    static PictureFileStamp Of(const QString& path);
};

/// Whether @p path's extension names a type the picture view shows (by the scanners' type table).
bool PictureShownByView(const QString& path);

/**
 * Reads the picture @p path with the decoder of its type, as the picture view shows it; a null
 * picture when its type is not shown or it cannot be read. With @p fitPixels above 0 the decoder
 * may hand over a picture reduced evenly to about that many pixels (much less work for large
 * photos). Safe to call on any thread.
 */
QImage LoadPictureForView(const QString& path, std::uint64_t fitPixels = 0);

/**
 * Lets go of @p picture; a large one is freed on another thread, since handing tens of megabytes
 * back to the system takes long enough to be felt on the window's thread.
 */
void ReleasePicture(QImage&& picture);

/// One answer of a PictureReader.
struct ReadPicture
{
    int Request = 0; ///< the number Request gave
    QString Path;
    PictureFileStamp Stamp; ///< the file as it was just before it was read
    bool Failed = false; ///< it could not be read (gone, damaged, too large)
    QSize NaturalSize; ///< the size the picture was read at; empty when it failed
    QImage Natural; ///< the picture at its own size, when the request read it so
    /// Scaled down to what the request's fit asked for; when it needs no scaling, the picture itself
    /// if it was read reduced, else null (Natural is the one to show).
    QImage Fitted;
};

class PictureReader : public QObject
{
    Q_OBJECT

public:
    /**
     * The size (in device pixels) the picture of @p natural size is to be shown at; an invalid
     * size or one not smaller than @p natural shows it at its own size. Called on the reading thread.
     */
    using FitFunction = std::function<QSize(QSize natural)>;

    explicit PictureReader(QObject* parent = nullptr);
    /// Waits for a picture still being read; its answer is dropped.
    ~PictureReader() override;

    /**
     * Reads @p path off this thread, scales it by @p fit and hands it back through pictureRead
     * unless another request came in the meantime. @p readPixels 0 reads the picture at its own
     * size and keeps it in the answer; above 0 the decoder may reduce a larger picture to about
     * that many pixels while reading it (@p fit then gets the reduced size). @p ratio is the device
     * pixel ratio the fitted picture is drawn at.
     * @return the request's number.
     */
    int Request(const QString& path, FitFunction fit, std::uint64_t readPixels, qreal ratio);
    /// Drops every request: nothing more is handed back until the next one.
    void Cancel();
    /// Whether a request is still being answered.
    bool Reading() const { return m_reading; }
    /// The number of the latest request.
    int LatestRequest() const { return m_latest; }

Q_SIGNALS:
    /// The answer to the latest request, on the thread the reader belongs to.
    void pictureRead(const ReadPicture& picture);

private:
    void answered(ReadPicture&& picture);

    std::atomic<int> m_latest = 0;
    bool m_reading = false;
    QThreadPool m_pool;
};
