#include "keldalib/bitmapreader.h"

#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace keldalib {

BitmapHeader LoadedHeader {};
alignas(64) std::uint8_t PixelStore[PixelStoreCapacity * 3];
std::size_t LoadedPixels = 0;
std::uint32_t LoadedSampleStep = 1;

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

class FileCloser
{
public:
    explicit FileCloser(int fd)
        : m_fd(fd)
    {
    }
    ~FileCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int m_fd;
};

// Reads exactly count bytes at offset; false when the file ends first or reading fails.
bool ReadFullyAt(int fd, std::uint8_t* buffer, std::size_t count, std::uint64_t offset)
{
    while (count > 0) {
        const std::size_t chunk = std::min<std::size_t>(count, 1u << 30);
        const ssize_t got = ::pread(fd, buffer, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Reads rows of rowBytes pixel bytes that lie stride bytes apart in the file into consecutive
// store entries, skipping each row's padding.
bool ReadPaddedRows(int fd, std::uint64_t offset, std::size_t rowBytes, std::uint64_t stride, std::size_t fullRows)
{
    constexpr std::size_t RowsPerCall = IOV_MAX / 2;
    std::uint8_t padding[4];
    const std::size_t padBytes = static_cast<std::size_t>(stride - rowBytes);
    std::uint8_t* target = PixelStore;
    std::size_t row = 0;
    iovec vectors[IOV_MAX];
    while (row < fullRows) {
        const std::size_t rows = std::min(RowsPerCall, fullRows - row);
        std::size_t count = 0;
        std::size_t expected = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            vectors[count++] = { target + (row + i) * rowBytes, rowBytes };
            expected += rowBytes;
            // The padding of the very last row need not be in the file.
            if (row + i + 1 < fullRows) {
                vectors[count++] = { padding, padBytes };
                expected += padBytes;
            }
        }
        // preadv may stop early on a signal or a short file; fall back to exact reads then.
        ssize_t got;
        do {
            got = ::preadv(fd, vectors, static_cast<int>(count), static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        if (static_cast<std::size_t>(got) != expected) {
            for (std::size_t i = 0; i < rows; ++i) {
                if (!ReadFullyAt(fd, target + (row + i) * rowBytes, rowBytes, offset + i * stride))
                    return false;
            }
        }
        offset += rows * stride;
        row += rows;
    }
    return true;
}

// Bytes of a row read at a time when a large bitmap is sampled, and of rows read at a time when
// a bitmap is counted without the store.
constexpr std::size_t SampleChunkBytes = std::size_t { 3 } << 18;

// Reads every step-th pixel of every step-th row, row by row in file order, and hands each
// sampled pixel's blue, green and red bytes to `take`. A row is read in chunks of at most
// SampleChunkBytes, so no buffer grows with the picture.
template <typename Take>
bool ReadSampledRows(int fd,
    std::uint64_t offset,
    std::uint64_t width,
    std::uint64_t height,
    std::uint64_t stride,
    std::uint64_t step,
    Take take)
{
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(width * 3, SampleChunkBytes)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint64_t chunkPixels = chunk.size() / 3;
    for (std::uint64_t y = 0; y < height; y += step) {
        const std::uint64_t rowOffset = offset + y * stride;
        // The next pixel of the row to take; chunks are read from it on.
        for (std::uint64_t x = 0; x < width;) {
            const std::uint64_t pixels = std::min(chunkPixels, width - x);
            if (!ReadFullyAt(fd, chunk.data(), static_cast<std::size_t>(pixels * 3), rowOffset + x * 3))
                return false;
            std::uint64_t at = 0;
            for (; at < pixels; at += step)
                take(chunk.data() + at * 3);
            x += at;
        }
    }
    return true;
}

// Counts the skin-tone pixels of every row, reading as many whole rows at a time as fit in
// SampleChunkBytes (a wider row in chunks of its own), so the count needs no store.
bool CountRows(int fd,
    std::uint64_t offset,
    std::uint64_t width,
    std::uint64_t height,
    std::uint64_t stride,
    std::size_t& skin)
{
    const std::uint64_t rowBytes = width * 3;
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(stride, 3) * std::max<std::uint64_t>(height, 1), SampleChunkBytes)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (stride > chunk.size()) {
        // Rows wider than a chunk: each is read in pieces of whole pixels.
        const std::uint64_t piece = chunk.size() / 3 * 3;
        for (std::uint64_t y = 0; y < height; ++y) {
            for (std::uint64_t x = 0; x < rowBytes; x += piece) {
                const auto bytes = static_cast<std::size_t>(std::min(piece, rowBytes - x));
                if (!ReadFullyAt(fd, chunk.data(), bytes, offset + y * stride + x))
                    return false;
                skin += CountSkinPixelsIn(chunk.data(), bytes / 3);
            }
        }
        return true;
    }
    const std::uint64_t rowsPerRead = chunk.size() / stride;
    for (std::uint64_t y = 0; y < height; y += rowsPerRead) {
        const std::uint64_t rows = std::min(rowsPerRead, height - y);
        // The padding of the very last row need not be in the file.
        const auto bytes = static_cast<std::size_t>((rows - 1) * stride + rowBytes);
        if (!ReadFullyAt(fd, chunk.data(), bytes, offset + y * stride))
            return false;
        for (std::uint64_t row = 0; row < rows; ++row)
            skin += CountSkinPixelsIn(chunk.data() + row * stride, static_cast<std::size_t>(width));
    }
    return true;
}

// What the header allows: the outcome when it decides one, else BitmapRead with the layout of
// the pixel rows. The file must reach the end of the last row's pixel bytes (its padding may be
// missing).
struct BitmapLayout
{
    std::uint64_t width = 0; // 0 when the width or the height is not positive: no pixels are read
    std::uint64_t height = 0;
    std::uint64_t stride = 0;
    std::uint64_t offset = 0;
    std::uint64_t step = 1; // sample step, above 1 for a bitmap larger than the store
};

BitmapOutcome CheckBitmap(int fd, BitmapHeader& header, BitmapLayout& layout)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return BitmapOutcome::BitmapCannotOpen;

    if (!ReadFullyAt(fd, header.bytes, BitmapHeaderSize, 0))
        return BitmapOutcome::BitmapTooShort;
    if (header.BitsPerPixel() != 24)
        return BitmapOutcome::BitmapNot24Bits;
    if (header.Compression() != 0)
        return BitmapOutcome::BitmapCompressed;

    layout = BitmapLayout {};
    const std::int64_t width = header.Width();
    const std::int64_t height = header.Height();
    if (width <= 0 || height <= 0)
        return BitmapOutcome::BitmapRead;

    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 3;
    const std::uint64_t stride = BitmapRowStride(width);
    const std::uint64_t offset = header.PixelDataOffset();
    const std::uint64_t needed = offset + static_cast<std::uint64_t>(height - 1) * stride + rowBytes;
    if (static_cast<std::uint64_t>(st.st_size) < needed)
        return BitmapOutcome::BitmapTooShort;
    layout.width = static_cast<std::uint64_t>(width);
    layout.height = static_cast<std::uint64_t>(height);
    layout.stride = stride;
    layout.offset = offset;
    // Too large for the store: an evenly spread sample of the whole picture is judged.
    layout.step = picture_decode::SampleStep(layout.width, layout.height, PixelStoreCapacity);
    return BitmapOutcome::BitmapRead;
}

// Opens a bitmap for reading without blocking on a FIFO; -1 with the outcome when it cannot.
int OpenBitmap(const char* fileName, BitmapOutcome& outcome)
{
    outcome = BitmapOutcome::BitmapRead;
    if (!PictureFileExists(fileName)) {
        outcome = BitmapOutcome::BitmapNotFound;
        return -1;
    }
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        outcome = BitmapOutcome::BitmapCannotOpen;
    return fd;
}

} // namespace

std::uint32_t BitmapHeader::PixelDataOffset() const
{
    return ReadLe32(bytes + 10);
}
std::int32_t BitmapHeader::Width() const
{
    return static_cast<std::int32_t>(ReadLe32(bytes + 18));
}
std::int32_t BitmapHeader::Height() const
{
    return static_cast<std::int32_t>(ReadLe32(bytes + 22));
}
std::uint16_t BitmapHeader::BitsPerPixel() const
{
    return static_cast<std::uint16_t>(bytes[28] | (bytes[29] << 8));
}
std::uint32_t BitmapHeader::Compression() const
{
    return ReadLe32(bytes + 30);
}

std::int32_t BitmapHeader::PixelCount() const
{
    const std::int64_t product = static_cast<std::int64_t>(Width()) * Height();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(product)));
}

std::uint64_t BitmapRowStride(std::int64_t width)
{
    if (width <= 0)
        return 0;
    return (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t { 3 };
}

void FillBitmapHeader(BitmapHeader& header, std::int32_t width, std::int32_t height)
{
    std::memset(header.bytes, 0, sizeof header.bytes);
    const std::uint64_t imageSize = BitmapRowStride(width) * static_cast<std::uint64_t>(std::max(height, 0));
    header.bytes[0] = 'B';
    header.bytes[1] = 'M';
    WriteLe32(header.bytes + 2,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize + BitmapHeaderSize, UINT32_MAX)));
    WriteLe32(header.bytes + 10, BitmapHeaderSize);
    WriteLe32(header.bytes + 14, 40);
    WriteLe32(header.bytes + 18, static_cast<std::uint32_t>(width));
    WriteLe32(header.bytes + 22, static_cast<std::uint32_t>(height));
    header.bytes[26] = 1;
    header.bytes[28] = 24;
    WriteLe32(header.bytes + 34, static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize, UINT32_MAX)));
    // 96 dots per inch, the usual screen resolution, in dots per metre.
    WriteLe32(header.bytes + 38, 3780);
    WriteLe32(header.bytes + 42, 3780);
}

std::int32_t JudgedPixelCount()
{
    return LoadedSampleStep == 1 ? LoadedHeader.PixelCount() : static_cast<std::int32_t>(LoadedPixels);
}

bool PictureFileExists(const char* fileName)
{
    struct stat st;
    return ::stat(fileName, &st) == 0 && !S_ISDIR(st.st_mode);
}

BitmapOutcome ReadBitmap(const char* fileName)
{
    BitmapOutcome outcome;
    const int fd = OpenBitmap(fileName, outcome);
    if (fd < 0)
        return outcome;
    FileCloser closer(fd);
    return ReadBitmapDescriptor(fd);
}

BitmapOutcome ReadBitmapDescriptor(int fd)
{
    BitmapLayout layout;
    const BitmapOutcome checked = CheckBitmap(fd, LoadedHeader, layout);
    if (checked != BitmapOutcome::BitmapRead)
        return checked;
    LoadedPixels = 0;
    LoadedSampleStep = 1;
    if (layout.width == 0)
        return BitmapOutcome::BitmapRead;

    if (layout.step > 1) {
        std::uint8_t* target = PixelStore;
        const bool complete = ReadSampledRows(fd, layout.offset, layout.width, layout.height, layout.stride,
            layout.step, [&target](const std::uint8_t* pixel) {
                target[0] = pixel[0];
                target[1] = pixel[1];
                target[2] = pixel[2];
                target += 3;
            });
        if (!complete)
            return BitmapOutcome::BitmapTooShort;
        LoadedSampleStep = static_cast<std::uint32_t>(layout.step);
        LoadedPixels = static_cast<std::size_t>(picture_decode::SampledLength(layout.width, layout.step)
            * picture_decode::SampledLength(layout.height, layout.step));
        return BitmapOutcome::BitmapRead;
    }
    const std::uint64_t rowBytes = layout.width * 3;
    const std::uint64_t pixels = layout.width * layout.height;
    bool complete;
    if (layout.stride == rowBytes)
        complete = ReadFullyAt(fd, PixelStore, static_cast<std::size_t>(pixels * 3), layout.offset);
    else
        complete = ReadPaddedRows(fd, layout.offset, static_cast<std::size_t>(rowBytes), layout.stride,
            static_cast<std::size_t>(layout.height));
    if (!complete)
        return BitmapOutcome::BitmapTooShort;
    LoadedPixels = static_cast<std::size_t>(pixels);
    return BitmapOutcome::BitmapRead;
}

BitmapOutcome CountBitmapFile(const char* fileName, BitmapCount& count)
{
    BitmapOutcome outcome;
    const int fd = OpenBitmap(fileName, outcome);
    if (fd < 0)
        return outcome;
    FileCloser closer(fd);
    return CountBitmapDescriptor(fd, count);
}

BitmapOutcome CountBitmapDescriptor(int fd, BitmapCount& count)
{
    BitmapHeader header;
    BitmapLayout layout;
    count = BitmapCount {};
    const BitmapOutcome checked = CheckBitmap(fd, header, layout);
    if (checked != BitmapOutcome::BitmapRead)
        return checked;
    count.judgedPixels = header.PixelCount();
    if (layout.width == 0)
        return BitmapOutcome::BitmapRead;
    std::size_t skin = 0;
    bool complete;
    if (layout.step > 1) {
        complete = ReadSampledRows(fd, layout.offset, layout.width, layout.height, layout.stride, layout.step,
            [&skin](const std::uint8_t* pixel) { skin += IsSkinTonePixel(pixel[0], pixel[1], pixel[2]) ? 1 : 0; });
        count.judgedPixels = static_cast<std::int32_t>(picture_decode::SampledLength(layout.width, layout.step)
            * picture_decode::SampledLength(layout.height, layout.step));
    } else {
        complete = CountRows(fd, layout.offset, layout.width, layout.height, layout.stride, skin);
    }
    if (!complete)
        return BitmapOutcome::BitmapTooShort;
    count.skinPixels = skin;
    return BitmapOutcome::BitmapRead;
}

} // namespace keldalib
