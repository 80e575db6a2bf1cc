#pragma once

// Decoding JPEG, GIF, WMF, PNG, WebP, HEIF/AVIF and TIFF files into 24-bit pixel rows. The recognition library converts
// pictures with it; the windowed scanner's picture view shows them with it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture_decode {

// Most pixels a picture decoded at full size may have (8192 x 8192); larger pictures are refused
// before anything of their size is allocated.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t { 1 } << 26;
// Metafiles are rendered through an intermediate 32-bit canvas, so their limit is lower; a
// reduced rendering never exceeds it either.
inline constexpr std::uint64_t MaxMetafilePixels = std::uint64_t { 1 } << 24;
// Most pixels a JPEG or GIF file may have when it is decoded reduced (32768 x 32768): large
// enough for panoramas and today's 200-megapixel photos, small enough that a header claiming
// billions of pixels is refused before decoding starts.
inline constexpr std::uint64_t MaxReducedSourcePixels = std::uint64_t { 1 } << 30;
// Asks a decoder for the picture at its full size.
inline constexpr std::uint64_t FullSize = 0;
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
// any order but hands each row exactly once, and always finishes a row (Row then RowDone) before
// it asks for another, so a sink may give the same room for every row.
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

// Each decoder takes `fitPixels`: FullSize hands the picture over at its own size (up to the
// limits above); any other value hands over a picture of at most that many pixels, reduced evenly
// over the whole area when the picture is larger, and accepts larger sources (see each decoder).
// A picture that already fits comes out exactly as at full size.

// 24-bit colour, accurate integer transform, fancy upsampling and block smoothing on; greyscale
// pictures come out as grey pixels. A file that ends early counts as damaged. Reduced: libjpeg's
// own scaling at the largest factor of 1/8 to 7/8 whose output fits, which also skips most of
// the decoding work; should even 1/8 not fit, every k-th pixel of every k-th row of that.
// Sources up to MaxReducedSourcePixels.
[[nodiscard]] DecodeStatus DecodeJpeg(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// The first image only, drawn at its place on the logical screen; the rest of the screen and the
// image's transparent pixels stay white. Reduced: every k-th pixel of every k-th row of the
// screen, k the smallest step whose sample fits. Sources up to MaxReducedSourcePixels.
[[nodiscard]] DecodeStatus DecodeGif(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// Rendered at 96 dots per inch on a white background, at the metafile's own size. Reduced: a
// larger metafile is rendered at a lower resolution whose picture fits, with its proportions.
[[nodiscard]] DecodeStatus DecodeMetafile(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);

// While one lives on a thread, the decoders on that thread drop a picture's alpha instead of
// drawing it over white: colour bytes come out as the file stores them (for TIFF, as libtiff
// hands them over: premultiplied). The second opinion sees pictures this way, as the classifier
// it ports does. HEIF and AVIF pictures, decoded in a helper process, are drawn over white all
// the same.
class AlphaDroppedScope
{
public:
    AlphaDroppedScope();
    ~AlphaDroppedScope();
    AlphaDroppedScope(const AlphaDroppedScope&) = delete;
    AlphaDroppedScope& operator=(const AlphaDroppedScope&) = delete;

private:
    bool m_saved;
};

// Transparency, for every format that has it (PNG, WebP, HEIF/AVIF, TIFF): each pixel is drawn
// over white (BackgroundByte) the way a GIF's transparent colour leaves the screen white. A fully
// transparent pixel becomes white, a partly transparent one is blended with white in proportion
// to its alpha, so a fully transparent picture is all white and never skin-toned. Gamma, colour
// profiles and the like are ignored, as for JPEG.
//
// Reduced, the four decoders below hand over every k-th pixel of every k-th row, k the smallest
// step whose sample fits, as for GIF.

// All colour types and bit depths: palette and grey expanded, 16-bit channels scaled to 8,
// interlaced pictures put together. Sources up to MaxReducedSourcePixels, no side over 1,000,000
// pixels.
[[nodiscard]] DecodeStatus DecodePng(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// Lossy and lossless, with or without alpha. An animated file gives its first frame, drawn at its
// place on the canvas, the rest of the canvas white. libwebp decodes a picture as a whole, so
// sources, reduced or not, are limited to MaxPicturePixels.
[[nodiscard]] DecodeStatus DecodeWebp(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// HEIC, HEIF and AVIF: the primary image, with the rotation, mirroring and cropping its file
// asks for applied (as phones and viewers show it); 10- and 12-bit pictures reduced to 8 bits.
// The codecs run in a child process with time and memory bounds, as metafiles are rendered.
// Sources up to MaxReducedSourcePixels.
[[nodiscard]] DecodeStatus DecodeHeif(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// The first page, of any photometric interpretation and compression libtiff's RGBA interface
// reads (RGB, grey, palette, CMYK, YCbCr, 16-bit...), read in bands of strips or tiles. Sources up
// to MaxReducedSourcePixels, no side over 1,000,000 pixels.
[[nodiscard]] DecodeStatus DecodeTiff(const char* fileName, PictureSink& sink, std::uint64_t fitPixels = FullSize);

// The same decoders over a file's bytes already in memory (a picture in an archive, or the fuzz
// targets); they share all their decoding with the file entries above.
[[nodiscard]] DecodeStatus DecodeJpegMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);
[[nodiscard]] DecodeStatus DecodeGifMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);
[[nodiscard]] DecodeStatus DecodePngMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);
[[nodiscard]] DecodeStatus DecodeWebpMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// In a child process, like DecodeHeif.
[[nodiscard]] DecodeStatus DecodeHeifMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);
[[nodiscard]] DecodeStatus DecodeTiffMemory(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels = FullSize);

// The smallest step k for which every k-th pixel of every k-th row of a width x height picture,
// starting with the first, makes at most `fitPixels` pixels; 1 when the picture fits as it is.
[[nodiscard]] std::uint64_t SampleStep(std::uint64_t width, std::uint64_t height, std::uint64_t fitPixels);
// Pixels along a side of `length` pixels that a sample with this step takes: length / step, rounded up.
[[nodiscard]] constexpr std::uint64_t SampledLength(std::uint64_t length, std::uint64_t step)
{
    return (length + step - 1) / step;
}

// Colour given to pixels a picture does not paint: white lies outside the skin-tone box.
inline constexpr std::uint8_t BackgroundByte = 255;

enum class PictureFormat { Jpeg, Gif, Metafile, Png, Webp, Heif, Tiff };

struct DecodedPicture
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Rows top first, width * 3 bytes each (blue, green, red), no padding.
    std::vector<std::uint8_t> pixels;
};

// Decodes a file of the given format into `sink`, at full size or reduced to `fitPixels` as the
// decoder of that format does.
[[nodiscard]] DecodeStatus DecodePictureFile(
    const char* fileName, PictureFormat format, PictureSink& sink, std::uint64_t fitPixels = FullSize);
// Decodes a whole file into memory, for showing it.
[[nodiscard]] DecodeStatus DecodePictureFile(const char* fileName, PictureFormat format, DecodedPicture& picture);

} // namespace picture_decode
