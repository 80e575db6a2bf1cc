/*
 * Turns the first frame of a WebP file into blue, green, red rows over the background. The entry
 * points, whether given a file name or memory, meet in DecodeWebpBytes, which checks the canvas,
 * the frame's place on it and the bitstream's own size before decoding anything. The whole frame
 * is decoded into one buffer, then laid row by row on the full canvas, with background around it.
 * Rows go to the caller's sink directly or, for a reduced picture, through a SamplingSink. The
 * sink sees Begin first, then Row and RowDone for each canvas row from the top down.
 */
#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace picture_decode {

namespace {

// Largest WebP file read into memory. A picture of MaxPicturePixels takes at most a quarter
// of this even stored losslessly from noise.
constexpr std::size_t MaxWebpFileBytes = std::size_t { 512 } << 20;

struct DemuxDeleter
{
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A demuxer frame, released when it goes.
class FirstFrame
{
public:
    explicit FirstFrame(const WebPDemuxer* demux)
        : m_found(WebPDemuxGetFrame(demux, 1, &m_iterator) != 0)
    {
    }
    ~FirstFrame() { WebPDemuxReleaseIterator(&m_iterator); }
    // A copy would release the same iterator a second time.
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    bool Found() const { return m_found; }
    const WebPIterator& Get() const { return m_iterator; }

private:
    // Must stay declared before m_found: members are initialised in this order, and m_found's
    // initialiser fills the iterator, which this clearing would otherwise wipe.
    WebPIterator m_iterator {};
    bool m_found;
};

// A count of 0 is normal here: a frame touching the canvas's left or right edge leaves nothing to
// fill on that side.
void FillBackground(std::uint8_t* bytes, std::size_t count)
{
    if (count > 0)
        std::memset(bytes, BackgroundByte, count);
}

// Every WebP file, still or animated, goes through the demuxer: it gives the canvas and the first
// frame's place on it and bitstream. A still picture's frame covers its whole canvas.
DecodeStatus DecodeWebpBytes(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels)
{
    // The demuxer refers to these bytes without copying them, so they must stay in place until
    // decoding is done.
    const WebPData bytes = { data, size };
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&bytes));
    if (!demux)
        return DecodeStatus::Damaged;
    const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (width == 0 || height == 0)
        return DecodeStatus::Damaged;
    // libwebp decodes a picture as a whole, so reduced decoding gets no larger sources.
    if (static_cast<std::uint64_t>(width) * height > std::min(maxSourcePixels, MaxPicturePixels))
        return DecodeStatus::TooLarge;
    // Declared after demux, so that it is destroyed first: the iterator has to be released while
    // its demuxer still exists.
    const FirstFrame frame(demux.get());
    if (!frame.Found())
        return DecodeStatus::Damaged;
    const WebPIterator& first = frame.Get();
    const auto left = static_cast<std::uint32_t>(first.x_offset);
    const auto top = static_cast<std::uint32_t>(first.y_offset);
    const auto frameWidth = static_cast<std::uint32_t>(first.width);
    const auto frameHeight = static_cast<std::uint32_t>(first.height);
    // The signed fields are tested because the casts above would hide a negative value. The sums
    // are 64-bit so they cannot wrap: on a canvas 100 wide, a frame of 50 at 60 reaches 110 and is
    // refused.
    if (first.width <= 0 || first.height <= 0 || first.x_offset < 0 || first.y_offset < 0
        || left + static_cast<std::uint64_t>(frameWidth) > width || top + static_cast<std::uint64_t>(frameHeight) > height)
        return DecodeStatus::Damaged;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return DecodeStatus::Damaged;
    // The bitstream states its own size. It must equal the container's, since the pixel buffer and
    // the row copies below are sized from the latter.
    if (WebPGetFeatures(first.fragment.bytes, first.fragment.size, &config.input) != VP8_STATUS_OK
        || config.input.width != first.width || config.input.height != first.height)
        return DecodeStatus::Damaged;
    const bool hasAlpha = config.input.has_alpha != 0;
    const std::size_t channels = hasAlpha ? 4 : 3;

    SamplingSink sampler(sink, fitPixels);
    PictureSink& target = fitPixels == FullSize ? sink : sampler;
    // The sink is told the canvas size, not the frame's. After this point a failure can still
    // follow, so a sink may be begun and get no rows.
    if (!target.Begin(width, height))
        return DecodeStatus::Stopped;

    // Colour without alpha comes out blue, green, red as the sink wants it.
    const std::size_t stride = static_cast<std::size_t>(frameWidth) * channels;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(stride * frameHeight);
    } catch (const std::bad_alloc&) {
        return DecodeStatus::TooLarge;
    }
    config.output.colorspace = hasAlpha ? MODE_RGBA : MODE_BGR;
    // libwebp writes straight into pixels and does not own it, so WebPFreeDecBuffer leaves the
    // vector's memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode decoded = WebPDecode(first.fragment.bytes, first.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK)
        return DecodeStatus::Damaged;

    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = target.Row(y);
        // y < top is tested first, as the unsigned y - top would wrap. With top 10 and frameHeight
        // 5, rows 10 to 14 carry the frame.
        if (y < top || y - top >= frameHeight) {
            FillBackground(row, rowBytes);
        } else {
            const std::uint8_t* source = pixels.data() + (y - top) * stride;
            std::uint8_t* into = row + static_cast<std::size_t>(left) * 3;
            FillBackground(row, static_cast<std::size_t>(left) * 3);
            // MODE_RGBA gives straight alpha, hence false. Without alpha the stride is exactly
            // frameWidth * 3, so one copy fills the frame's part of the row.
            if (hasAlpha)
                RgbaToBgrOverBackground(source, into, frameWidth, false);
            else
                std::memcpy(into, source, stride);
            // For width 10, left 2 and frameWidth 5: 6 background bytes, 15 of the frame, then 9
            // more from byte 21, making 30.
            const std::size_t right = (static_cast<std::size_t>(left) + frameWidth) * 3;
            FillBackground(row + right, rowBytes - right);
        }
        if (!target.RowDone(y))
            return DecodeStatus::Stopped;
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus DecodeWebp(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    std::vector<std::uint8_t> data;
    {
        // The inner scope closes the file before decoding starts.
        std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(fileName));
        if (!file)
            return DecodeStatus::CannotOpen;
        bool tooLarge = false;
        if (!ReadWholeFile(file.get(), data, MaxWebpFileBytes, tooLarge))
            return tooLarge ? DecodeStatus::TooLarge : DecodeStatus::Damaged;
    }
    return DecodeWebpBytes(data.data(), data.size(), sink, fitPixels, SourceLimit(fitPixels));
}

DecodeStatus DecodeWebpMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeWebpBytes(data, size, sink, fitPixels, SourceLimit(fitPixels));
}

// maxSourcePixels can only tighten the limit: DecodeWebpBytes caps it at MaxPicturePixels.
DecodeStatus DecodeWebpMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels)
{
    return DecodeWebpBytes(data, size, sink, fitPixels, maxSourcePixels);
}

} // namespace picture_decode
