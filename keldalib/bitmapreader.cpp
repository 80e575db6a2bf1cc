#include "keldalib/bitmapreader.h"

#include "keldalib/picturedecode.h"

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

// Bytes of a row read at a time when a large bitmap is sampled.
constexpr std::size_t SampleChunkBytes = std::size_t { 3 } << 18;

// Reads every step-th pixel of every step-th row into consecutive store entries, row by row in
// file order. A row is read in chunks of at most SampleChunkBytes, so no buffer grows with the
// picture.
bool ReadSampledRows(
    int fd, std::uint64_t offset, std::uint64_t width, std::uint64_t height, std::uint64_t stride, std::uint64_t step)
{
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(width * 3, SampleChunkBytes)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint64_t chunkPixels = chunk.size() / 3;
    std::uint8_t* target = PixelStore;
    for (std::uint64_t y = 0; y < height; y += step) {
        const std::uint64_t rowOffset = offset + y * stride;
        // The next pixel of the row to take; chunks are read from it on.
        for (std::uint64_t x = 0; x < width;) {
            const std::uint64_t pixels = std::min(chunkPixels, width - x);
            if (!ReadFullyAt(fd, chunk.data(), static_cast<std::size_t>(pixels * 3), rowOffset + x * 3))
                return false;
            std::uint64_t at = 0;
            for (; at < pixels; at += step, target += 3) {
                target[0] = chunk[at * 3];
                target[1] = chunk[at * 3 + 1];
                target[2] = chunk[at * 3 + 2];
            }
            x += at;
        }
    }
    return true;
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
    if (!PictureFileExists(fileName))
        return BitmapOutcome::BitmapNotFound;

    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return BitmapOutcome::BitmapCannotOpen;
    FileCloser closer(fd);
    return ReadBitmapDescriptor(fd);
}

BitmapOutcome ReadBitmapDescriptor(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return BitmapOutcome::BitmapCannotOpen;

    if (!ReadFullyAt(fd, LoadedHeader.bytes, BitmapHeaderSize, 0))
        return BitmapOutcome::BitmapTooShort;
    if (LoadedHeader.BitsPerPixel() != 24)
        return BitmapOutcome::BitmapNot24Bits;
    if (LoadedHeader.Compression() != 0)
        return BitmapOutcome::BitmapCompressed;

    const std::int64_t width = LoadedHeader.Width();
    const std::int64_t height = LoadedHeader.Height();
    LoadedPixels = 0;
    LoadedSampleStep = 1;
    if (width <= 0 || height <= 0)
        return BitmapOutcome::BitmapRead;

    // The file must reach the end of the last row's pixel bytes (its padding may be missing).
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * 3;
    const std::uint64_t stride = BitmapRowStride(width);
    const std::uint64_t offset = LoadedHeader.PixelDataOffset();
    const std::uint64_t needed = offset + static_cast<std::uint64_t>(height - 1) * stride + rowBytes;
    if (static_cast<std::uint64_t>(st.st_size) < needed)
        return BitmapOutcome::BitmapTooShort;

    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > PixelStoreCapacity) {
        // Too large for the store: an evenly spread sample of the whole picture is judged.
        const std::uint64_t step = picture_decode::SampleStep(
            static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), PixelStoreCapacity);
        if (!ReadSampledRows(
                fd, offset, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), stride, step))
            return BitmapOutcome::BitmapTooShort;
        LoadedSampleStep = static_cast<std::uint32_t>(step);
        LoadedPixels = static_cast<std::size_t>(picture_decode::SampledLength(static_cast<std::uint64_t>(width), step)
            * picture_decode::SampledLength(static_cast<std::uint64_t>(height), step));
        return BitmapOutcome::BitmapRead;
    }
    bool complete;
    if (stride == rowBytes)
        complete = ReadFullyAt(fd, PixelStore, static_cast<std::size_t>(pixels * 3), offset);
    else
        complete
            = ReadPaddedRows(fd, offset, static_cast<std::size_t>(rowBytes), stride, static_cast<std::size_t>(height));
    if (!complete)
        return BitmapOutcome::BitmapTooShort;
    LoadedPixels = static_cast<std::size_t>(pixels);
    return BitmapOutcome::BitmapRead;
}

} // namespace keldalib
