/*
 * Opens and loads picture files, turns their pixels into BGR, thins out large pictures and passes
 * a file to the decoder of its format. Pixels travel through PictureSink: Begin gives the size,
 * then Row lends a buffer for one row and RowDone hands it over. SamplingSink sits in front of
 * another sink and forwards a reduced picture, while MemorySink collects the rows in a
 * DecodedPicture. The one piece of shared state is a per-thread flag, set by AlphaDroppedScope and
 * read by the RGBA conversion.
 */
#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace picture_decode {

std::FILE* OpenRegularFile(const char* fileName)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    // Checking the open descriptor rather than the name means the file tested is the very file
    // read later.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block; clear the flag anyway so stdio sees a plain descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor, and the caller closes both with fclose.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

// Appends to data without clearing it first. A file of exactly maxBytes is accepted and an empty
// one succeeds; after a failure data keeps what was read so far, and tooLarge tells the size limit
// from a read error.
bool ReadWholeFile(std::FILE* file, std::vector<std::uint8_t>& data, std::size_t maxBytes, bool& tooLarge)
{
    tooLarge = false;
    unsigned char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0)
            return std::ferror(file) == 0;
        if (data.size() + got > maxBytes) {
            tooLarge = true;
            return false;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
}

namespace {

thread_local bool t_alphaDropped = false;

} // namespace

// Saves the previous value so that scopes can nest: leaving an inner one keeps the flag set for
// the outer. Other threads are unaffected.
AlphaDroppedScope::AlphaDroppedScope()
    : m_saved(std::exchange(t_alphaDropped, true))
{
}

AlphaDroppedScope::~AlphaDroppedScope()
{
    t_alphaDropped = m_saved;
}

void RgbaToBgrOverBackground(const std::uint8_t* rgba, std::uint8_t* bgr, std::size_t pixels, bool premultiplied)
{
    const bool dropped = t_alphaDropped;
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, bgr += 3) {
        const std::uint8_t alpha = rgba[3];
        if (alpha == 255 || dropped) {
            bgr[0] = rgba[2];
            bgr[1] = rgba[1];
            bgr[2] = rgba[0];
        } else if (premultiplied) {
            bgr[0] = PremultipliedOverBackground(rgba[2], alpha);
            bgr[1] = PremultipliedOverBackground(rgba[1], alpha);
            bgr[2] = PremultipliedOverBackground(rgba[0], alpha);
        } else {
            bgr[0] = OverBackground(rgba[2], alpha);
            bgr[1] = OverBackground(rgba[1], alpha);
            bgr[2] = OverBackground(rgba[0], alpha);
        }
    }
}

void RgbToBgr(const std::uint8_t* rgb, std::uint8_t* bgr, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, bgr += 3) {
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
    }
}

// Returns the smallest step found from the estimate upwards whose sample fits. For 10 x 10 pixels
// and a fit of 20, the root of 5 gives 2, but 5 x 5 is still 25, so the step becomes 3 and the
// sample 4 x 4. A fit of 0 means no reduction.
std::uint64_t SampleStep(std::uint64_t width, std::uint64_t height, std::uint64_t fitPixels)
{
    if (fitPixels == 0 || width == 0 || height == 0 || width * height <= fitPixels)
        return 1;
    // The square root of the area ratio is a lower bound; rounding up each side may need a
    // step or two more.
    auto step = static_cast<std::uint64_t>(
        std::sqrt(static_cast<double>(width) * static_cast<double>(height) / static_cast<double>(fitPixels)));
    step = std::max<std::uint64_t>(step, 1);
    while (SampledLength(width, step) * SampledLength(height, step) > fitPixels)
        ++step;
    return step;
}

SamplingSink::SamplingSink(PictureSink& target, std::uint64_t fitPixels)
    : m_target(target)
    , m_fitPixels(fitPixels)
{
}

bool SamplingSink::Begin(std::uint32_t width, std::uint32_t height)
{
    m_step = static_cast<std::uint32_t>(SampleStep(width, height, m_fitPixels));
    m_sampledWidth = static_cast<std::uint32_t>(SampledLength(width, m_step));
    if (m_step > 1) {
        // Decoders call this between library calls that must not be unwound through.
        try {
            m_row.assign(static_cast<std::size_t>(width) * 3, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return m_target.Begin(m_sampledWidth, static_cast<std::uint32_t>(SampledLength(height, m_step)));
}

// With a step above 1 all source rows share one buffer, so a row must be finished with RowDone
// before the next is requested.
std::uint8_t* SamplingSink::Row(std::uint32_t y)
{
    return m_step == 1 ? m_target.Row(y) : m_row.data();
}

bool SamplingSink::RowDone(std::uint32_t y)
{
    if (m_step == 1)
        return m_target.RowDone(y);
    // With a step of 3, source rows 0, 3 and 6 become target rows 0, 1 and 2; the rows between are
    // dropped.
    if (y % m_step != 0)
        return true;
    std::uint8_t* target = m_target.Row(y / m_step);
    const std::uint8_t* source = m_row.data();
    const std::size_t sourceStep = static_cast<std::size_t>(m_step) * 3;
    for (std::uint32_t x = 0; x < m_sampledWidth; ++x, target += 3, source += sourceStep) {
        target[0] = source[0];
        target[1] = source[1];
        target[2] = source[2];
    }
    return m_target.RowDone(y / m_step);
}

namespace {

class MemorySink final : public PictureSink
{
public:
    explicit MemorySink(DecodedPicture& picture)
        : m_picture(picture)
    {
    }

    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * 3;
        // The limit is tested on the pixel product, which fits 64 bits for any two 32-bit sides,
        // whereas the threefold byte count could wrap.
        if (static_cast<std::uint64_t>(width) * height > MaxPicturePixels)
            return false;
        m_picture.width = width;
        m_picture.height = height;
        // Decoders call this between library calls that must not be unwound through.
        try {
            m_picture.pixels.assign(static_cast<std::size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::uint8_t* Row(std::uint32_t y) override
    {
        return m_picture.pixels.data() + static_cast<std::size_t>(y) * m_picture.width * 3;
    }

    bool RowDone(std::uint32_t) override { return true; }

private:
    DecodedPicture& m_picture;
};

} // namespace

DecodeStatus DecodePictureFile(const char* fileName, PictureFormat format, PictureSink& sink, std::uint64_t fitPixels)
{
    switch (format) {
    case PictureFormat::Jpeg:
        return DecodeJpeg(fileName, sink, fitPixels);
    case PictureFormat::Gif:
        return DecodeGif(fileName, sink, fitPixels);
    case PictureFormat::Metafile:
        return DecodeMetafile(fileName, sink, fitPixels);
    case PictureFormat::Png:
        return DecodePng(fileName, sink, fitPixels);
    case PictureFormat::Webp:
        return DecodeWebp(fileName, sink, fitPixels);
    case PictureFormat::Heif:
        return DecodeHeif(fileName, sink, fitPixels);
    case PictureFormat::Tiff:
        return DecodeTiff(fileName, sink, fitPixels);
    }
    // Reached only when format holds a value outside the enumeration.
    return DecodeStatus::Damaged;
}

DecodeStatus DecodePictureFile(const char* fileName, PictureFormat format, DecodedPicture& picture)
{
    picture = DecodedPicture {};
    MemorySink sink(picture);
    DecodeStatus status = DecodeStatus::Damaged;
    try {
        status = DecodePictureFile(fileName, format, sink);
    } catch (const std::bad_alloc&) {
        status = DecodeStatus::TooLarge;
    }
    // A decoder can fail after some rows have arrived, so the partial picture is discarded and the
    // caller gets an empty one.
    if (status != DecodeStatus::Ok)
        picture = DecodedPicture {};
    return status;
}

} // namespace picture_decode
