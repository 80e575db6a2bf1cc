#pragma once

// Helpers the decoders share.

#include "keldalib/picturedecode.h"

#include <cstdio>
#include <vector>

namespace picture_decode {

// Opens a regular file for reading (never blocks on a FIFO, never becomes a controlling
// terminal); nullptr when it cannot be opened or is not a regular file.
std::FILE* OpenRegularFile(const char* fileName);

// Renders a metafile's bytes the way DecodeMetafile does, but in the calling process: a metafile
// that crashes libwmf or makes it loop takes the caller with it. For the helper program that
// DecodeMetafile starts, and for the fuzz target, which exercises the rendering itself: each is
// the process to be lost.
[[nodiscard]] DecodeStatus RenderMetafileInProcess(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels);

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
