#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

namespace picture_decode {

namespace {

// Largest HEIF or AVIF file read into memory; phones' 200-megapixel photos take a tenth of it.
constexpr std::size_t MaxHeifFileBytes = std::size_t { 512 } << 20;
// The codecs' time and memory in their child process. A 48-megapixel photo decodes in a second or
// two and takes about 300 MB (the decoded planes, the converted picture and the codec's frames);
// a picture of MaxReducedSourcePixels would need more than the memory bound and fails as damaged.
constexpr IsolationLimits HeifLimits = { 60000, std::uint64_t { 3 } << 30 };

struct ContextDeleter
{
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter
{
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter
{
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libheif registers its codecs once, under a lock; that is done here before any child process is
// made, so no child can inherit the lock held by another thread of its parent.
void InitialiseHeif()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// Memory a decoding may take per pixel its file announces, and on top of that: a 48-megapixel
// photo takes about 7 bytes per pixel (its planes, the converted picture, the codec's frames).
constexpr std::uint64_t HeifBytesPerPixel = 32;
constexpr std::uint64_t HeifBaseBytes = std::uint64_t { 256 } << 20;

// `announced` is told the picture's size from its header before decoding starts.
DecodeStatus DecodeHeifBytes(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels,
    const std::function<void(std::uint64_t pixels)>& announced)
{
    InitialiseHeif();
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return DecodeStatus::Damaged;
    // Tiles of a grid picture are decoded one after the other, without threads of libheif's own.
    heif_context_set_max_decoding_threads(context.get(), 0);
    if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code != heif_error_Ok)
        return DecodeStatus::Damaged;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return DecodeStatus::Damaged;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    const int announcedWidth = heif_image_handle_get_width(handle.get());
    const int announcedHeight = heif_image_handle_get_height(handle.get());
    if (announcedWidth <= 0 || announcedHeight <= 0)
        return DecodeStatus::Damaged;
    if (static_cast<std::uint64_t>(announcedWidth) * static_cast<std::uint64_t>(announcedHeight) > maxSourcePixels)
        return DecodeStatus::TooLarge;
    announced(static_cast<std::uint64_t>(announcedWidth) * static_cast<std::uint64_t>(announcedHeight));
    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool premultiplied = hasAlpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return DecodeStatus::Damaged;
    // Rotation, mirroring and cropping are applied: the picture as its file asks it to be shown.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(handle.get(),
        &rawImage,
        heif_colorspace_RGB,
        hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
        options.get());
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (decoded.code != heif_error_Ok || !image)
        return DecodeStatus::Damaged;
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const std::size_t channels = hasAlpha ? 4 : 3;
    if (plane == nullptr || width <= 0 || height <= 0
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8
        || static_cast<std::size_t>(stride) < static_cast<std::size_t>(width) * channels)
        return DecodeStatus::Damaged;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxSourcePixels)
        return DecodeStatus::TooLarge;

    SamplingSink sampler(sink, fitPixels);
    PictureSink& target = fitPixels == FullSize ? sink : sampler;
    const auto rows = static_cast<std::uint32_t>(height);
    if (!target.Begin(static_cast<std::uint32_t>(width), rows))
        return DecodeStatus::Stopped;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* source = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* row = target.Row(y);
        if (hasAlpha)
            RgbaToBgrOverBackground(source, row, static_cast<std::size_t>(width), premultiplied);
        else
            RgbToBgr(source, row, static_cast<std::size_t>(width));
        if (!target.RowDone(y))
            return DecodeStatus::Stopped;
    }
    return DecodeStatus::Ok;
}

// The child decodes the picture, sampled when asked for, into memory shared with this process:
// never more than the pixels the caller takes.
DecodeStatus DecodeHeifIsolated(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    InitialiseHeif();
    const std::uint64_t maxPixels = fitPixels == FullSize ? MaxPicturePixels : std::min(fitPixels, MaxPicturePixels);
    // The codecs trust the sizes in their own bitstream, which need not match the file's: a file
    // of a few hundred bytes that announces 16 x 16 pixels can make the AV1 decoder take a
    // gigabyte and many seconds. Once the announced size is known, the child's memory is bound
    // by it.
    return DecodeIsolated(sink, maxPixels, HeifLimits, [&](PictureSink& childSink) {
        return DecodeHeifBytes(data, size, childSink, fitPixels, SourceLimit(fitPixels), [](std::uint64_t pixels) {
            LowerChildMemoryLimit(HeifBaseBytes + pixels * HeifBytesPerPixel);
        });
    });
}

} // namespace

DecodeStatus DecodeHeif(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    std::vector<std::uint8_t> data;
    {
        std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(fileName));
        if (!file)
            return DecodeStatus::CannotOpen;
        bool tooLarge = false;
        if (!ReadWholeFile(file.get(), data, MaxHeifFileBytes, tooLarge))
            return tooLarge ? DecodeStatus::TooLarge : DecodeStatus::Damaged;
    }
    return DecodeHeifIsolated(data.data(), data.size(), sink, fitPixels);
}

DecodeStatus DecodeHeifMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeHeifIsolated(data, size, sink, fitPixels);
}

DecodeStatus DecodeHeifInProcess(const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxSourcePixels)
{
    return DecodeHeifBytes(data, size, sink, fitPixels, maxSourcePixels, [](std::uint64_t) { });
}

} // namespace picture_decode
