#pragma once

// Decoding JPEG, GIF and WMF files into 24-bit pixel rows. The recognition library converts
// pictures with it; the windowed scanner's picture view shows them with it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture_decode {

// Most pixels a decoded picture may have (8192 x 8192); larger pictures are refused before
// anything of their size is allocated.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t { 1 } << 26;
// Metafiles are rendered through an intermediate 32-bit canvas, so their limit is lower.
inline constexpr std::uint64_t MaxMetafilePixels = std::uint64_t { 1 } << 24;
// Largest metafile file read into memory.
inline constexpr std::size_t MaxMetafileBytes = std::size_t { 64 } << 20;

enum class DecodeStatus {
    Ok,
    CannotOpen, // the file cannot be opened for reading
    Damaged, // not a picture of that format, or damaged, truncated or unsupported
    TooLarge, // more pixels than the limits above
    Stopped, // the sink refused the picture or a row
};

// Receives a decoded picture row by row. Rows come top first; a decoder may hand them over in
// any order but hands each row exactly once.
class PictureSink
{
public:
    virtual ~PictureSink() = default;
    // The picture's size, before any row; false stops decoding with DecodeStatus::Stopped.
    virtual bool Begin(std::uint32_t width, std::uint32_t height) = 0;
    // Where row y (0 = top) is written: width * 3 bytes, blue, green, red per pixel.
    virtual std::uint8_t* Row(std::uint32_t y) = 0;
    // Row y is complete; false stops decoding with DecodeStatus::Stopped.
    virtual bool RowDone(std::uint32_t y) = 0;
};

// Full size, 24-bit colour, accurate integer transform, fancy upsampling and block smoothing on;
// greyscale pictures come out as grey pixels. A file that ends early counts as damaged.
[[nodiscard]] DecodeStatus DecodeJpeg(const char* fileName, PictureSink& sink);
// The first image only, drawn at its place on the logical screen; the rest of the screen and the
// image's transparent pixels stay white.
[[nodiscard]] DecodeStatus DecodeGif(const char* fileName, PictureSink& sink);
// Rendered at 96 dots per inch on a white background, at the metafile's own size.
[[nodiscard]] DecodeStatus DecodeMetafile(const char* fileName, PictureSink& sink);

// Colour given to pixels a picture does not paint: white lies outside the skin-tone box.
inline constexpr std::uint8_t BackgroundByte = 255;

enum class PictureFormat { Jpeg, Gif, Metafile };

struct DecodedPicture
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Rows top first, width * 3 bytes each (blue, green, red), no padding.
    std::vector<std::uint8_t> pixels;
};

// Decodes a whole file into memory, for showing it.
[[nodiscard]] DecodeStatus DecodePictureFile(const char* fileName, PictureFormat format, DecodedPicture& picture);

} // namespace picture_decode
