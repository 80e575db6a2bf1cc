/*
 * Loads the pixel rows of a 24-bit bitmap into tightly packed blue, green, red rows. The header is
 * checked completely before memory for the pixels is taken; the rows are then read one at a time
 * straight into their final place. A failure leaves the picture empty.
 */
#include "opinion/bitmappixels.h"

#include "keldalib/decodeutil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace second_opinion {

namespace {

// unique_ptr calls this for a non-null pointer only, so a failed open never reaches fclose.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Built byte by byte, so neither the machine's byte order nor alignment matters: 36 00 00 00 (hex)
// gives 54.
std::uint32_t Little32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
        | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

bool ReadBitmapPixels(const char* fileName, picture_decode::DecodedPicture& picture, std::string& error)
{
    picture = picture_decode::DecodedPicture {};
    // Only a regular file: a FIFO or device named like a bitmap must not block the reader.
    std::unique_ptr<std::FILE, FileCloser> file(picture_decode::OpenRegularFile(fileName));
    if (!file) {
        error = "cannot be opened for reading";
        return false;
    }
    unsigned char header[54];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
        error = "the bitmap is too short";
        return false;
    }
    const std::uint32_t offset = Little32(header + 10);
    const auto width = static_cast<std::int32_t>(Little32(header + 18));
    const auto height = static_cast<std::int32_t>(Little32(header + 22));
    const unsigned bits = header[28] | static_cast<unsigned>(header[29]) << 8;
    if (bits != 24) {
        error = "the bitmap does not have 24 bits per pixel";
        return false;
    }
    if (Little32(header + 30) != 0) {
        error = "the bitmap is compressed";
        return false;
    }
    const bool topDown = height < 0;
    // Widened before negating, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    if (width <= 0 || rows == 0) {
        error = "the picture has no pixels";
        return false;
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > picture_decode::MaxPicturePixels) {
        error = "the picture is too large";
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Rows in the file are padded to a multiple of four bytes: width 3 has 9 bytes of pixels and a
    // stride of 12, width 4 needs no padding.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    try {
        picture.pixels.resize(rowBytes * static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        error = "the picture is too large";
        return false;
    }
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) {
        error = "the bitmap is too short";
        picture = {};
        return false;
    }
    unsigned char padding[3];
    for (std::int64_t i = 0; i < rows; ++i) {
        // Three bottom-up rows land in rows 2, 1, 0.
        const std::int64_t y = topDown ? i : rows - 1 - i;
        std::uint8_t* target = picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        // The last row's padding is not read, so a file that ends right after its last pixel is
        // accepted.
        const bool lastRow = i == rows - 1;
        if (std::fread(target, 1, rowBytes, file.get()) != rowBytes
            || (!lastRow && std::fread(padding, 1, stride - rowBytes, file.get()) != stride - rowBytes)) {
            error = "the bitmap is too short";
            picture = {};
            return false;
        }
    }
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(rows);
    return true;
}

} // namespace second_opinion
