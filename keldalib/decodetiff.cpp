#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

namespace picture_decode {

namespace {

// Pixels of one band read at a time (4 MB of 32-bit pixels): whole strips or rows of tiles, so
// that each is decoded once. A band holds at least one strip, unless a single strip is larger
// than MaxBandPixels (64 MB); such a strip is read in parts, decoding its start again for each.
constexpr std::uint64_t BandPixels = std::uint64_t { 1 } << 20;
constexpr std::uint64_t MaxBandPixels = std::uint64_t { 1 } << 24;
// Largest block libtiff may allocate at once (a strip, a tile, a table), so a header claiming
// gigabytes fails at once.
constexpr tmsize_t MaxTiffAllocation = tmsize_t { 512 } << 20;

// Where the file's bytes come from: an open file (read at positions, never mapped, so a file cut
// short while it is read gives a read error rather than a signal), or else a block of memory.
struct TiffInput
{
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t at = 0;
};

tmsize_t ReadTiff(thandle_t handle, void* buffer, tmsize_t length)
{
    auto* input = static_cast<TiffInput*>(handle);
    if (length <= 0)
        return 0;
    if (input->fd >= 0) {
        const ssize_t got = ::pread(input->fd, buffer, static_cast<std::size_t>(length), static_cast<off_t>(input->at));
        if (got > 0)
            input->at += static_cast<std::uint64_t>(got);
        return got;
    }
    if (input->at >= input->size)
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), input->size - input->at);
    std::memcpy(buffer, input->data + input->at, count);
    input->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteTiff(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SizeOfTiff(thandle_t handle)
{
    return static_cast<TiffInput*>(handle)->size;
}

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence)
{
    auto* input = static_cast<TiffInput*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = input->at;
    else if (whence == SEEK_END)
        base = input->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // toff_t is unsigned: a move backwards arrives as a very large offset and wraps around.
    const std::uint64_t position = base + offset;
    if (static_cast<std::int64_t>(position) < 0)
        return static_cast<toff_t>(-1);
    input->at = position;
    return position;
}

int CloseTiff(thandle_t)
{
    return 0;
}

int MapTiff(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapTiff(thandle_t, void*, toff_t) { }

// libtiff's messages go nowhere: a damaged file is reported by its outcome alone. Returning 1
// keeps libtiff from passing them on to its process-wide handlers.
int Silence(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsFreer
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Ends a started RGBA reading when it goes.
class RgbaReading
{
public:
    RgbaReading() = default;
    ~RgbaReading()
    {
        if (m_begun)
            TIFFRGBAImageEnd(&m_image);
    }
    RgbaReading(const RgbaReading&) = delete;
    RgbaReading& operator=(const RgbaReading&) = delete;

    bool Begin(TIFF* tiff)
    {
        char message[1024];
        if (TIFFRGBAImageOK(tiff, message) == 0)
            return false;
        m_begun = TIFFRGBAImageBegin(&m_image, tiff, 1, message) != 0;
        return m_begun;
    }
    TIFFRGBAImage& Image() { return m_image; }

private:
    TIFFRGBAImage m_image {};
    bool m_begun = false;
};

// Rows per band: as many whole strips or rows of tiles as BandPixels holds, at least one; a part
// of a strip larger than MaxBandPixels.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff) != 0)
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    const std::uint64_t unitPixels = static_cast<std::uint64_t>(unit) * width;
    if (unitPixels > MaxBandPixels)
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(MaxBandPixels / width, 1));
    const std::uint64_t units = std::max<std::uint64_t>(BandPixels / unitPixels, 1);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(unit * units, height));
}

DecodeStatus DecodeTiffInput(TiffInput& input, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxSourcePixels)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        return DecodeStatus::Damaged;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silence, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxTiffAllocation);
    // "m": read, never map the file.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("picture",
        "rm",
        &input,
        ReadTiff,
        WriteTiff,
        SeekTiff,
        CloseTiff,
        SizeOfTiff,
        MapTiff,
        UnmapTiff,
        options.get()));
    if (!tiff)
        return DecodeStatus::Damaged;

    RgbaReading reading;
    if (!reading.Begin(tiff.get()))
        return DecodeStatus::Damaged;
    TIFFRGBAImage& image = reading.Image();
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    if (width == 0 || height == 0)
        return DecodeStatus::Damaged;
    if (width > MaxPictureSide || height > MaxPictureSide
        || static_cast<std::uint64_t>(width) * height > maxSourcePixels)
        return DecodeStatus::TooLarge;

    // Rows are read as the file stores them and put at their place here: upside-down and
    // mirrored pictures (by their orientation tag) come out the right way round. Pictures stored
    // turned by a quarter keep their stored rows.
    image.req_orientation = image.orientation;
    const std::uint16_t orientation = image.orientation;
    const bool upsideDown = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
    const bool mirrored = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;

    const std::uint32_t bandRows = BandRows(tiff.get(), width, height);
    std::vector<std::uint32_t> band;
    try {
        band.resize(static_cast<std::size_t>(width) * bandRows);
    } catch (const std::bad_alloc&) {
        return DecodeStatus::TooLarge;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);

    SamplingSink sampler(sink, fitPixels);
    PictureSink& target = fitPixels == FullSize ? sink : sampler;
    if (!target.Begin(width, height))
        return DecodeStatus::Stopped;
    for (std::uint32_t first = 0; first < height; first += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - first);
        image.row_offset = static_cast<int>(first);
        image.col_offset = 0;
        if (TIFFRGBAImageGet(&image, band.data(), width, rows) == 0)
            return DecodeStatus::Damaged;
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint32_t* source = band.data() + static_cast<std::size_t>(i) * width;
            std::uint8_t* bytes = rgba.data();
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = source[mirrored ? width - 1 - x : x];
                bytes[x * 4] = static_cast<std::uint8_t>(TIFFGetR(pixel));
                bytes[x * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
                bytes[x * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
                bytes[x * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(pixel));
            }
            const std::uint32_t y = upsideDown ? height - 1 - (first + i) : first + i;
            // libtiff hands alpha premultiplied, whatever the file stores.
            RgbaToBgrOverBackground(rgba.data(), target.Row(y), width, true);
            if (!target.RowDone(y))
                return DecodeStatus::Stopped;
        }
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus DecodeTiff(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    std::FILE* file = OpenRegularFile(fileName);
    if (file == nullptr)
        return DecodeStatus::CannotOpen;
    TiffInput input;
    input.fd = ::fileno(file);
    struct stat st;
    DecodeStatus status = DecodeStatus::Damaged;
    if (::fstat(input.fd, &st) == 0) {
        input.size = static_cast<std::uint64_t>(st.st_size);
        status = DecodeTiffInput(input, sink, fitPixels, SourceLimit(fitPixels));
    }
    std::fclose(file);
    return status;
}

DecodeStatus DecodeTiffMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeTiffMemoryWithin(data, size, sink, fitPixels, SourceLimit(fitPixels));
}

DecodeStatus DecodeTiffMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels)
{
    TiffInput input;
    input.data = data;
    input.size = size;
    return DecodeTiffInput(input, sink, fitPixels, maxSourcePixels);
}

} // namespace picture_decode
