#pragma once

// Helpers the decoders share.

#include "keldalib/picturedecode.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace picture_decode {

// Opens a regular file for reading (never blocks on a FIFO, never becomes a controlling
// terminal); nullptr when it cannot be opened or is not a regular file.
std::FILE* OpenRegularFile(const char* fileName);

// Reads the rest of a file into `data`; false on a read error or when it holds more than
// maxBytes (then tooLarge is set).
bool ReadWholeFile(std::FILE* file, std::vector<std::uint8_t>& data, std::size_t maxBytes, bool& tooLarge);

// Longest side a PNG or TIFF picture may have: libpng's own default limit. It bounds the one row
// those decoders hold, whatever the picture's area.
inline constexpr std::uint32_t MaxPictureSide = 1000000;

// The source limit the reduced decoders use: the largest picture they accept for fitPixels.
[[nodiscard]] constexpr std::uint64_t SourceLimit(std::uint64_t fitPixels)
{
    return fitPixels == FullSize ? MaxPicturePixels : MaxReducedSourcePixels;
}

// A colour byte of a pixel with straight (not premultiplied) alpha, drawn over white: opaque
// pixels keep their colour, transparent ones become BackgroundByte, the rest are blended.
[[nodiscard]] constexpr std::uint8_t OverBackground(std::uint8_t value, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>((value * alpha + BackgroundByte * (255 - alpha) + 127) / 255);
}
// The same for a colour byte already multiplied by its alpha. Damaged data may hold a value
// above its alpha; it stays at the background's brightness.
[[nodiscard]] constexpr std::uint8_t PremultipliedOverBackground(std::uint8_t value, std::uint8_t alpha)
{
    const int sum = value + BackgroundByte - alpha;
    return static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
}
// Turns `pixels` red, green, blue, alpha quadruples into blue, green, red triples over white.
void RgbaToBgrOverBackground(const std::uint8_t* rgba, std::uint8_t* bgr, std::size_t pixels, bool premultiplied);
// Turns red, green, blue triples into blue, green, red triples.
void RgbToBgr(const std::uint8_t* rgb, std::uint8_t* bgr, std::size_t pixels);

// In the helper program of decodeisolated.h only: lowers its memory bound to what it uses now
// plus extraBytes, once a decoder knows from a header how much the picture may need.
void LowerChildMemoryLimit(std::uint64_t extraBytes);

// Hands a picture held in memory (rows top first, width * 3 bytes each) over to a sink. A picture
// of no width still has its rows, all empty: a sink may give no room for them (a null row).
[[nodiscard]] DecodeStatus HandOverRows(
    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, PictureSink& sink);

// Renders a metafile's bytes the way DecodeMetafile does, but in the calling process: a metafile
// that crashes libwmf or makes it loop takes the caller with it. For the helper program that
// DecodeMetafile starts, and for the fuzz target, which exercises the rendering itself: each is
// the process to be lost.
[[nodiscard]] DecodeStatus RenderMetafileInProcess(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels);

// What the helper program runs for DecodeHeif: the decoding of a HEIF or AVIF file's bytes, with
// its memory bound lowered to what the announced size needs.
[[nodiscard]] DecodeStatus DecodeHeifInHelper(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels);

// Decodes a HEIF or AVIF file's bytes the way DecodeHeif does, but in the calling process, for
// the fuzz target; sources over maxSourcePixels are refused as too large.
[[nodiscard]] DecodeStatus DecodeHeifInProcess(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels);

// The memory entries with a lower limit on the source's pixels than the library's own (which
// is SourceLimit(fitPixels)), so that fuzzing runs stay fast; the decoding is the same.
[[nodiscard]] DecodeStatus DecodePngMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels);
[[nodiscard]] DecodeStatus DecodeWebpMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels);
[[nodiscard]] DecodeStatus DecodeTiffMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels);

// Hands every k-th pixel of every k-th row of a picture on to another sink, k = SampleStep of
// the picture's size, so that the target receives an evenly spread sample of at most fitPixels
// pixels. With a step of 1 rows pass straight through; otherwise the decoder writes into one
// row of this sink's own and only sampled rows reach the target.
class SamplingSink final : public PictureSink
{
public:
    SamplingSink(PictureSink& target, std::uint64_t fitPixels);

    bool Begin(std::uint32_t width, std::uint32_t height) override;
    std::uint8_t* Row(std::uint32_t y) override;
    bool RowDone(std::uint32_t y) override;

private:
    PictureSink& m_target;
    std::uint64_t m_fitPixels;
    std::uint32_t m_step = 1;
    std::uint32_t m_sampledWidth = 0;
    std::vector<std::uint8_t> m_row;
};

} // namespace picture_decode
