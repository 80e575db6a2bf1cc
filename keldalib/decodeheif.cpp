#include "keldalib/picturedecode.h"

#include "keldalib/decodeisolated.h"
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

// libheif registers its codecs once, under a lock.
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

// The pixels the helper may hand back: the picture, sampled when asked for, never more than the
// caller takes.
std::uint64_t MostPixels(std::uint64_t fitPixels)
{
    return fitPixels == FullSize ? MaxPicturePixels : std::min(fitPixels, MaxPicturePixels);
}

} // namespace

DecodeStatus DecodeHeif(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeIsolatedFile(IsolatedFormat::Heif, fileName, sink, fitPixels, MostPixels(fitPixels));
}

DecodeStatus DecodeHeifMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeIsolatedMemory(IsolatedFormat::Heif, data, size, sink, fitPixels, MostPixels(fitPixels));
}

DecodeStatus DecodeHeifInHelper(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    // The codecs trust the sizes in their own bitstream, which need not match the file's: a file
    // of a few hundred bytes that announces 16 x 16 pixels can make the AV1 decoder take a
    // gigabyte and many seconds. Once the announced size is known, the memory is bound by it.
    return DecodeHeifBytes(data, size, sink, fitPixels, SourceLimit(fitPixels), [](std::uint64_t pixels) {
        LowerChildMemoryLimit(HeifBaseBytes + pixels * HeifBytesPerPixel);
    });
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
