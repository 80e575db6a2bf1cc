#pragma once

// Reading uncompressed 24-bit Windows bitmaps into the library's fixed pixel store.

#include <climits>
#include <cstddef>
#include <cstdint>

namespace keldalib {

// Pixels the store holds (4096 x 4096); a bigger picture is judged on an evenly spread sample of
// its whole area: every k-th pixel of every k-th row, k as small as lets the sample fit.
inline constexpr std::size_t PixelStoreCapacity = 16777216;
inline constexpr std::size_t BitmapHeaderSize = 54;
// Longest file name the reader is given: any path the system can open.
inline constexpr std::size_t MaxBitmapNameLength = PATH_MAX - 1;

// The first 54 bytes of a bitmap file: file header and information header, little-endian.
struct BitmapHeader
{
    std::uint8_t bytes[BitmapHeaderSize];

    std::uint32_t PixelDataOffset() const;
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::uint16_t BitsPerPixel() const;
    std::uint32_t Compression() const;
    // Width x height as a 32-bit signed product (wraps the way 32-bit arithmetic does).
    std::int32_t PixelCount() const;
};

// Fills a header for an uncompressed, bottom-up 24-bit bitmap of the given size.
void FillBitmapHeader(BitmapHeader& header, std::int32_t width, std::int32_t height);
// Bytes per stored row, pixels plus padding to a multiple of 4.
std::uint64_t BitmapRowStride(std::int64_t width);

// Header of the picture last read or converted.
extern BitmapHeader LoadedHeader;
// Blue, green, red bytes of up to PixelStoreCapacity pixels in file order; zero at load time,
// never cleared, so entries past LoadedPixels keep what an earlier picture left there.
extern std::uint8_t PixelStore[PixelStoreCapacity * 3];
// How many entries of PixelStore belong to the picture last read (P).
extern std::size_t LoadedPixels;
// 1 when PixelStore holds every pixel of the picture last read; k when it holds every k-th pixel
// of every k-th row of a bitmap too large for the store, row by row in file order.
extern std::uint32_t LoadedSampleStep;

// The pixel count the share of skin-tone pixels is taken of: width x height from LoadedHeader as
// a 32-bit signed product, or the number of sampled pixels when the picture was sampled.
[[nodiscard]] std::int32_t JudgedPixelCount();

enum class BitmapOutcome {
    BitmapRead,
    BitmapNotFound,
    BitmapCannotOpen,
    BitmapNot24Bits,
    BitmapCompressed,
    BitmapTooShort,
};

// True when a file (not a folder) of that name exists.
[[nodiscard]] bool PictureFileExists(const char* fileName);

// Checks that the file is an uncompressed 24-bit bitmap and loads its pixels into PixelStore.
// Only the header fields decide: the "BM" signature is not checked. A bitmap whose width or
// height is not positive is read with no pixels; one with more pixels than the store holds is
// read as a sample (see LoadedSampleStep), but must still hold all its rows.
[[nodiscard]] BitmapOutcome ReadBitmap(const char* fileName);
// The same reading from a regular file already open for reading (a file in memory, too); the
// descriptor stays open.
[[nodiscard]] BitmapOutcome ReadBitmapDescriptor(int fd);

// What counting a bitmap without the store finds: the pixel count its share is taken of
// (JudgedPixelCount's rule) and the skin-tone pixels among them.
struct BitmapCount
{
    std::int32_t judgedPixels = 0;
    std::size_t skinPixels = 0;
};

// ReadBitmap's checks and outcomes, but the pixels are counted as they are read, in a buffer of
// the call's own instead of PixelStore: safe to call from several threads at once.
[[nodiscard]] BitmapOutcome CountBitmapFile(const char* fileName, BitmapCount& count);
[[nodiscard]] BitmapOutcome CountBitmapDescriptor(int fd, BitmapCount& count);

} // namespace keldalib
