#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

namespace picture_decode {

namespace {

// Where the file's bytes come from: an open file, or else a block of memory.
struct PngInput
{
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, std::size_t length)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->file != nullptr) {
        if (std::fread(out, 1, length, input->file) != length)
            png_error(png, "file ends early");
        return;
    }
    if (length > input->size - input->at)
        png_error(png, "data ends early");
    std::memcpy(out, input->data + input->at, length);
    input->at += length;
}

// libpng reports fatal errors through this, which must not return.
[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) { }

// Memory that lives outside the function holding setjmp, so a longjmp skips no destructor.
struct PngBuffers
{
    // One row as libpng hands it over.
    std::vector<std::uint8_t> row;
    // An interlaced picture's (possibly sampled) output, put together over its seven passes.
    std::vector<std::uint8_t> picture;
};

// Turns `pixels` pixels of a decoded row (blue, green, red, or red, green, blue, alpha) into
// blue, green, red.
void ToBgr(const std::uint8_t* decoded, std::uint8_t* bgr, std::size_t pixels, bool hasAlpha)
{
    if (hasAlpha)
        RgbaToBgrOverBackground(decoded, bgr, pixels, false);
    else if (pixels > 0)
        std::memcpy(bgr, decoded, pixels * 3);
}

// An interlaced file stores its pixels in seven passes over the picture; each pass row goes
// into `buffers.picture` at its place, keeping only every step-th pixel of every step-th row.
// `pass` rows are read with libpng's interlace handling off, so it never needs the whole picture.
void ReadInterlaced(png_structp png,
    std::uint32_t width,
    std::uint32_t height,
    std::uint32_t step,
    bool hasAlpha,
    PngBuffers& buffers)
{
    const std::size_t channels = hasAlpha ? 4 : 3;
    const std::size_t sampledWidth = SampledLength(width, step);
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint32_t columns = PNG_PASS_COLS(width, pass);
        const std::uint32_t rows = PNG_PASS_ROWS(height, pass);
        if (columns == 0 || rows == 0)
            continue;
        for (std::uint32_t passRow = 0; passRow < rows; ++passRow) {
            png_read_row(png, buffers.row.data(), nullptr);
            const std::uint32_t y = PNG_ROW_FROM_PASS_ROW(passRow, pass);
            if (y % step != 0)
                continue;
            std::uint8_t* target = buffers.picture.data() + (y / step) * sampledWidth * 3;
            for (std::uint32_t column = 0; column < columns; ++column) {
                const std::uint32_t x = PNG_COL_FROM_PASS_COL(column, pass);
                if (x % step == 0)
                    ToBgr(buffers.row.data() + column * channels, target + (x / step) * 3, 1, hasAlpha);
            }
        }
    }
}

// libpng reports fatal errors by longjmp, which skips destructors: this function keeps only
// plain data alive across setjmp, and the caller owns the input, the buffers and the sink.
// `sampled` is `sink` behind a SamplingSink for fitPixels (or `sink` itself at full size); an
// interlaced picture is sampled here and goes to `sink` directly.
DecodeStatus DecodePngStream(PngInput& input,
    PictureSink& sink,
    PictureSink& sampled,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels,
    PngBuffers& buffers)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr)
        return DecodeStatus::Damaged;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeStatus::Damaged;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeStatus::Damaged;
    }
    png_set_read_fn(png, &input, ReadPngBytes);
    png_set_user_limits(png, MaxPictureSide, MaxPictureSide);
    png_read_info(png, info);

    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(width) * height > maxSourcePixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeStatus::TooLarge;
    }
    const int colourType = png_get_color_type(png, info);
    const bool hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Palette and grey expanded, a transparent colour made an alpha channel, 16 bits scaled to 8;
    // colour without alpha comes out blue, green, red as the sink wants it.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!hasAlpha)
        png_set_bgr(png);
    png_read_update_info(png, info);
    const std::size_t channels = hasAlpha ? 4 : 3;
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != channels
        || png_get_rowbytes(png, info) != width * channels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeStatus::Damaged;
    }
    try {
        buffers.row.assign(width * channels, 0);
    } catch (const std::bad_alloc&) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeStatus::TooLarge;
    }

    if (interlaced) {
        const auto step = static_cast<std::uint32_t>(SampleStep(width, height, fitPixels));
        const auto sampledWidth = static_cast<std::uint32_t>(SampledLength(width, step));
        const auto sampledHeight = static_cast<std::uint32_t>(SampledLength(height, step));
        if (!sink.Begin(sampledWidth, sampledHeight)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return DecodeStatus::Stopped;
        }
        try {
            buffers.picture.assign(static_cast<std::size_t>(sampledWidth) * sampledHeight * 3, 0);
        } catch (const std::bad_alloc&) {
            png_destroy_read_struct(&png, &info, nullptr);
            return DecodeStatus::TooLarge;
        }
        ReadInterlaced(png, width, height, step, hasAlpha, buffers);
        png_destroy_read_struct(&png, &info, nullptr);
        const std::size_t rowBytes = static_cast<std::size_t>(sampledWidth) * 3;
        for (std::uint32_t y = 0; y < sampledHeight; ++y) {
            std::memcpy(sink.Row(y), buffers.picture.data() + y * rowBytes, rowBytes);
            if (!sink.RowDone(y))
                return DecodeStatus::Stopped;
        }
        return DecodeStatus::Ok;
    }

    PictureSink& target = sampled;
    if (!target.Begin(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return DecodeStatus::Stopped;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = target.Row(y);
        if (hasAlpha) {
            png_read_row(png, buffers.row.data(), nullptr);
            ToBgr(buffers.row.data(), row, width, true);
        } else {
            png_read_row(png, row, nullptr);
        }
        if (!target.RowDone(y)) {
            png_destroy_read_struct(&png, &info, nullptr);
            return DecodeStatus::Stopped;
        }
    }
    // Every row is in; whatever follows the image data does not matter.
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeStatus::Ok;
}

DecodeStatus DecodePngInput(PngInput& input, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxSourcePixels)
{
    PngBuffers buffers;
    SamplingSink sampler(sink, fitPixels);
    PictureSink& sampled = fitPixels == FullSize ? sink : sampler;
    return DecodePngStream(input, sink, sampled, fitPixels, maxSourcePixels, buffers);
}

} // namespace

DecodeStatus DecodePng(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    PngInput input;
    input.file = OpenRegularFile(fileName);
    if (input.file == nullptr)
        return DecodeStatus::CannotOpen;
    const DecodeStatus status = DecodePngInput(input, sink, fitPixels, SourceLimit(fitPixels));
    std::fclose(input.file);
    return status;
}

DecodeStatus DecodePngMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodePngMemoryWithin(data, size, sink, fitPixels, SourceLimit(fitPixels));
}

DecodeStatus DecodePngMemoryWithin(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels)
{
    PngInput input;
    input.data = data;
    input.size = size;
    return DecodePngInput(input, sink, fitPixels, maxSourcePixels);
}

} // namespace picture_decode
