#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace picture_decode {

namespace {

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

int ReadFromFile(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* file = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length), file));
}

// A GIF file already in memory, read from the front.
struct MemoryInput
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), input->size - input->at);
    if (count > 0)
        std::memcpy(buffer, input->data + input->at, count);
    input->at += count;
    return static_cast<int>(count);
}

// Skips extension records up to the first image descriptor and remembers the transparent
// colour that a graphic control extension sets for it; false on damage or when there is no image.
bool FindFirstImage(GifFileType* gif, int& transparentIndex)
{
    transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) != GIF_ERROR;
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return false;
            }
        }
    }
}

// Paints a screen row in the background colour. A screen of no width has empty rows, for which
// a sink may give no room at all (a null row).
void FillBackground(std::uint8_t* row, std::size_t rowBytes)
{
    if (rowBytes > 0)
        std::memset(row, BackgroundByte, rowBytes);
}

// Hands the screen rows over one by one: the rows above and below the first image as
// background, the image's rows in the order the file stores them (four passes when
// interlaced), each drawn at its place on the screen.
DecodeStatus DrawFirstImage(
    GifFileType* gif, int transparentIndex, std::uint32_t width, std::uint32_t height, PictureSink& sink)
{
    const GifImageDesc& desc = gif->Image;
    const std::int64_t imageWidth = desc.Width;
    const std::int64_t imageHeight = desc.Height;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    const int colourCount = colours != nullptr ? colours->ColorCount : 0;
    // The image is drawn where its descriptor puts it; parts outside the screen are cut off.
    const std::int64_t left = desc.Left;
    const std::int64_t top = desc.Top;
    const std::int64_t right = std::min<std::int64_t>(left + imageWidth, width);
    const std::int64_t bottom = std::min<std::int64_t>(top + imageHeight, height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;

    if (!sink.Begin(width, height))
        return DecodeStatus::Stopped;
    auto background = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t y = from; y < to; ++y) {
            FillBackground(sink.Row(static_cast<std::uint32_t>(y)), rowBytes);
            if (!sink.RowDone(static_cast<std::uint32_t>(y)))
                return false;
        }
        return true;
    };
    if (!background(0, std::min<std::int64_t>(top, height)))
        return DecodeStatus::Stopped;

    std::vector<GifPixelType> indices(static_cast<std::size_t>(imageWidth));
    auto imageRow = [&](std::int64_t imageY) {
        if (DGifGetLine(gif, indices.data(), static_cast<int>(imageWidth)) == GIF_ERROR)
            return DecodeStatus::Damaged;
        const std::int64_t y = top + imageY;
        if (y >= bottom)
            return DecodeStatus::Ok;
        std::uint8_t* row = sink.Row(static_cast<std::uint32_t>(y));
        FillBackground(row, rowBytes);
        for (std::int64_t x = left; x < right; ++x) {
            const int index = indices[static_cast<std::size_t>(x - left)];
            if (index == transparentIndex)
                continue;
            std::uint8_t* pixel = row + x * 3;
            if (index < colourCount) {
                const GifColorType& c = colours->Colors[index];
                pixel[0] = c.Blue;
                pixel[1] = c.Green;
                pixel[2] = c.Red;
            } else {
                pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
        return sink.RowDone(static_cast<std::uint32_t>(y)) ? DecodeStatus::Ok : DecodeStatus::Stopped;
    };
    if (desc.Interlace) {
        static constexpr int Start[4] = { 0, 4, 2, 1 };
        static constexpr int Step[4] = { 8, 8, 4, 2 };
        for (int pass = 0; pass < 4; ++pass) {
            for (std::int64_t y = Start[pass]; y < imageHeight; y += Step[pass]) {
                const DecodeStatus status = imageRow(y);
                if (status != DecodeStatus::Ok)
                    return status;
            }
        }
    } else {
        for (std::int64_t y = 0; y < imageHeight; ++y) {
            const DecodeStatus status = imageRow(y);
            if (status != DecodeStatus::Ok)
                return status;
        }
    }
    if (!background(std::max<std::int64_t>(bottom, top), height))
        return DecodeStatus::Stopped;
    return DecodeStatus::Ok;
}

// Decodes the first image of a GIF file that giflib has opened over any input.
DecodeStatus DecodeOpenGif(GifFileType* opened, PictureSink& sink, std::uint64_t fitPixels)
{
    std::unique_ptr<GifFileType, GifCloser> gif(opened);
    if (!gif)
        return DecodeStatus::Damaged;

    // Every pixel of a GIF image is decoded even when only a sample is kept, so reduced
    // decoding has a source limit too.
    const std::uint64_t maxPixels = fitPixels == FullSize ? MaxPicturePixels : MaxReducedSourcePixels;
    std::int64_t screenWidth = gif->SWidth;
    std::int64_t screenHeight = gif->SHeight;
    if (screenWidth < 0 || screenHeight < 0)
        return DecodeStatus::Damaged;
    if (static_cast<std::uint64_t>(screenWidth * screenHeight) > maxPixels)
        return DecodeStatus::TooLarge;

    int transparentIndex = NO_TRANSPARENT_COLOR;
    if (!FindFirstImage(gif.get(), transparentIndex))
        return DecodeStatus::Damaged;
    const GifImageDesc& desc = gif->Image;
    const std::int64_t imageWidth = desc.Width;
    const std::int64_t imageHeight = desc.Height;
    if (imageWidth <= 0 || imageHeight <= 0 || desc.Left < 0 || desc.Top < 0)
        return DecodeStatus::Damaged;
    if (static_cast<std::uint64_t>(imageWidth * imageHeight) > maxPixels)
        return DecodeStatus::TooLarge;

    // An image that covers the whole screen is the picture, at its own size (some files declare
    // a smaller or empty screen); any other image is drawn on the screen.
    if (desc.Left == 0 && desc.Top == 0 && imageWidth >= screenWidth && imageHeight >= screenHeight) {
        screenWidth = imageWidth;
        screenHeight = imageHeight;
    }
    const auto width = static_cast<std::uint32_t>(screenWidth);
    const auto height = static_cast<std::uint32_t>(screenHeight);
    if (fitPixels == FullSize)
        return DrawFirstImage(gif.get(), transparentIndex, width, height, sink);
    SamplingSink sampler(sink, fitPixels);
    return DrawFirstImage(gif.get(), transparentIndex, width, height, sampler);
}

} // namespace

DecodeStatus DecodeGif(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(fileName));
    if (!file)
        return DecodeStatus::CannotOpen;
    int error = 0;
    return DecodeOpenGif(DGifOpen(file.get(), ReadFromFile, &error), sink, fitPixels);
}

DecodeStatus DecodeGifMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    MemoryInput input { data, size, 0 };
    int error = 0;
    return DecodeOpenGif(DGifOpen(&input, ReadFromMemory, &error), sink, fitPixels);
}

} // namespace picture_decode
