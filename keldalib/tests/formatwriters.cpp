/*
 * Turns a per-pixel colour callback into an encoded picture file, one static writer per library
 * behind a single switch. WritePicture chooses the writer, which opens or creates its own output,
 * asks the callback for pixels from the top row down and stores them as packed red, green, blue
 * bytes. PNG, TIFF and JPEG keep just one row in memory, while WebP and HEIF need the whole
 * picture before they encode. PhotoPixel can serve as the body of such a callback; it depends on
 * nothing but its arguments, so repeated runs give the same pixels.
 */
#include "formatwriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace keldatest {

namespace {

bool WritePng(const std::string& path, std::uint32_t width, std::uint32_t height, const PixelSource& source)
{
    // Opened in binary mode, since newline translation on some platforms would corrupt the
    // compressed data.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    // libpng reports an error in a later call by jumping back to this point, where both structs
    // and the file are released. The row vector is built above it on purpose of the language
    // rules: a jump may not skip the destructor of an object created after setjmp.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    // The order is fixed by the format: output target, header fields, header chunks, then exactly
    // `height` rows, then the end chunk.
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            source(x, y, row.data() + x * 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes stdio's buffer, so a full disk may show up only here; the result therefore
    // counts towards success.
    return std::fclose(file) == 0;
}

// Builds the whole picture without row padding, the layout WriteWebp describes to the encoder with
// a stride of width * 3.
std::vector<std::uint8_t> RgbPixels(std::uint32_t width, std::uint32_t height, const PixelSource& source)
{
    // The cast comes first so that the whole product is computed in size_t: 40000 x 40000 x 3 is
    // 4.8 billion and would wrap in 32 bits.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            source(x, y, pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3);
    return pixels;
}

bool WriteWebp(
    const std::string& path, std::uint32_t width, std::uint32_t height, const PixelSource& source, bool lossless)
{
    const std::vector<std::uint8_t> pixels = RgbPixels(width, height, source);
    std::uint8_t* encoded = nullptr;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // Both encoders allocate the output themselves and return its size, with 0 meaning failure.
    // The file is opened only after a successful encode, so a failed one leaves an existing file
    // at `path` untouched.
    const std::size_t size = lossless ? WebPEncodeLosslessRGB(pixels.data(), w, h, w * 3, &encoded)
                                      : WebPEncodeRGB(pixels.data(), w, h, w * 3, 90.0f, &encoded);
    bool written = false;
    if (size > 0) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            written = std::fwrite(encoded, 1, size, file) == size;
            // fclose stands on the left of && so that the file is closed even after a short write.
            written = std::fclose(file) == 0 && written;
        }
    }
    // The buffer belongs to libwebp's allocator and must go back through WebPFree; after a failed
    // encode the pointer may still be null, which WebPFree accepts.
    WebPFree(encoded);
    return written;
}

// HEIC and AVIF share this path and differ in the compression format and in the name of the speed
// parameter. Every libheif object goes into a unique_ptr as soon as its creation has succeeded, so
// each early return releases what exists so far. Failures put libheif's own message into `error`.
bool WriteHeif(const std::string& path,
    std::uint32_t width,
    std::uint32_t height,
    const PixelSource& source,
    bool av1,
    std::string& error)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    // Fails when the installed libheif has no encoder for the format, which the "no encoder: "
    // prefix lets a caller tell from a failed encode.
    heif_error result = heif_context_get_encoder_for_format(
        context.get(), av1 ? heif_compression_AV1 : heif_compression_HEVC, &rawEncoder);
    if (result.code != heif_error_Ok) {
        error = std::string("no encoder: ") + result.message;
        return false;
    }
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 50);
    // The fastest settings; an encoder without them keeps its own.
    if (av1)
        heif_encoder_set_parameter(encoder.get(), "speed", "9");
    else
        heif_encoder_set_parameter(encoder.get(), "preset", "ultrafast");
    heif_image* rawImage = nullptr;
    result = heif_image_create(
        static_cast<int>(width), static_cast<int>(height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage);
    if (result.code != heif_error_Ok) {
        error = result.message;
        return false;
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    // heif_image_create allocates no pixel memory; the plane has to be added before its address
    // can be asked for. The 8 is bits per channel.
    result = heif_image_add_plane(
        image.get(), heif_channel_interleaved, static_cast<int>(width), static_cast<int>(height), 8);
    if (result.code != heif_error_Ok) {
        error = result.message;
        return false;
    }
    int stride = 0;
    // libheif chooses the stride and may pad rows beyond width * 3 bytes, so row starts are
    // computed from `stride` and not from the width.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            source(x, y, plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x * 3);
    result = heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
    // The file is written only when encoding succeeded; the check below then covers both steps,
    // and `result` holds the message of the one that failed.
    if (result.code == heif_error_Ok)
        result = heif_context_write_to_file(context.get(), path.c_str());
    if (result.code != heif_error_Ok) {
        error = result.message;
        return false;
    }
    return true;
}

bool WriteTiff(const std::string& path, std::uint32_t width, std::uint32_t height, const PixelSource& source)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so it can be set only after the compression tag
    // has selected that codec.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Passing 0 lets libtiff choose the rows per strip from the row size, which it works out from
    // the width, sample and layout tags set above.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    bool written = true;
    // Stops at the first scanline that fails; the file is still closed below.
    for (std::uint32_t y = 0; y < height && written; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            source(x, y, row.data() + x * 3);
        written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    TIFFClose(tiff);
    return written;
}

bool WriteJpeg(const std::string& path, std::uint32_t width, std::uint32_t height, const PixelSource& source)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives its settings from the input colour space, so the components and colour space must be
    // set before it. The quality call follows because the defaults would overwrite its tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            source(x, y, row.data() + x * 3);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Requires that all `height` scanlines were handed over, and pushes the last compressed bytes
    // to stdio before the file is closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

} // namespace

const char* ExtensionOf(WrittenFormat format)
{
    switch (format) {
    case WrittenFormat::Png:
        return ".png";
    case WrittenFormat::WebpLossy:
    case WrittenFormat::WebpLossless:
        return ".webp";
    case WrittenFormat::Heic:
        return ".heic";
    case WrittenFormat::Avif:
        return ".avif";
    case WrittenFormat::Tiff:
        return ".tif";
    case WrittenFormat::Jpeg:
        return ".jpg";
    }
    return "";
}

bool WritePicture(WrittenFormat format,
    const std::string& path,
    std::uint32_t width,
    std::uint32_t height,
    const PixelSource& source,
    std::string& error)
{
    bool written = false;
    switch (format) {
    case WrittenFormat::Png:
        written = WritePng(path, width, height, source);
        break;
    case WrittenFormat::WebpLossy:
    case WrittenFormat::WebpLossless:
        written = WriteWebp(path, width, height, source, format == WrittenFormat::WebpLossless);
        break;
    case WrittenFormat::Heic:
    case WrittenFormat::Avif:
        // Returns directly because WriteHeif has already filled in `error`; falling through would
        // replace the library's reason with the general message.
        return WriteHeif(path, width, height, source, format == WrittenFormat::Avif, error);
    case WrittenFormat::Tiff:
        written = WriteTiff(path, width, height, source);
        break;
    case WrittenFormat::Jpeg:
        written = WriteJpeg(path, width, height, source);
        break;
    }
    // `error` is changed only on failure, so after success it keeps whatever the caller had in it.
    if (!written)
        error = "cannot write " + path;
    return written;
}

void PhotoPixel(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3])
{
    // Shapes are laid out for a picture 4000 wide and scaled by the width alone, in both
    // directions. At 4000 x 3000 the blob is an ellipse with semi-axes of 1400 and 1100 pixels
    // around (2000, 1500).
    const double scale = width / 4000.0;
    // Unsigned arithmetic wraps by definition, which makes this a repeatable hash of the
    // coordinates. The upper bits are then reduced to an offset `n` from -12 to 11, shared by all
    // three channels.
    std::uint32_t noise = (x * 1103515245u) ^ (y * 2654435761u);
    noise = noise * 1103515245u + 12345u;
    const int n = static_cast<int>((noise >> 16) % 24) - 12;
    const double dx = (static_cast<double>(x) - width / 2.0) / (1400.0 * scale);
    const double dy = (static_cast<double>(y) - height / 2.0) / (1100.0 * scale);
    const bool blob = dx * dx + dy * dy < 1.0;
    // Inside the blob red stays within 193 to 216, green within 138 to 161 and blue within 108 to
    // 131, so the noise cannot carry a pixel over the skin bounds tested in test_bitmapreader.cpp.
    const int r = (blob ? 205 : 60 + static_cast<int>(x / (40 * scale))) + n;
    const int g = (blob ? 150 : 90 + static_cast<int>(y / (30 * scale))) + n;
    const int b = (blob ? 120 : 170 + static_cast<int>(30 * std::sin(x / (90.0 * scale)))) + n;
    rgb[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    // The clamp matters for tall pictures: background green grows by 1 every 30 scaled rows and
    // passes 255 once y exceeds about 1.24 times the width.
    rgb[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    rgb[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
}

} // namespace keldatest
