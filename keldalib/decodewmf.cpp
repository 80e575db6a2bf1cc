#include "keldalib/picturedecode.h"

#include "keldalib/decodeisolated.h"
#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

namespace picture_decode {

namespace {

// Screen resolution at which a metafile's size is turned into pixels.
constexpr double MetafileDotsPerInch = 96.0;

struct WmfDestroyer
{
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

// libwmf hands the rendered picture over as PNG bytes; its own canvas type cannot be freed
// through the library's interface.
int CollectPng(void* context, char* buffer, int length)
{
    auto* png = static_cast<std::vector<unsigned char>*>(context);
    if (length > 0)
        png->insert(png->end(), buffer, buffer + length);
    return length;
}

std::uint32_t Le16(const std::vector<unsigned char>& data, std::size_t at)
{
    return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t Le32(const std::vector<unsigned char>& data, std::size_t at)
{
    return Le16(data, at) | (Le16(data, at + 2) << 16);
}

// libwmf sizes its buffers from the header's largest-record field without checking it; a record
// can never be larger than the file, so anything claiming more is refused before libwmf sees it.
bool HeaderIsPlausible(const std::vector<unsigned char>& data)
{
    constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
    constexpr std::size_t PlaceableSize = 22;
    constexpr std::size_t HeaderSize = 18;
    std::size_t at = 0;
    if (data.size() >= 4 && Le32(data, 0) == PlaceableKey)
        at = PlaceableSize;
    if (data.size() < at + HeaderSize)
        return false;
    const std::uint32_t headerWords = Le16(data, at + 2);
    const std::uint64_t maxRecordBytes = std::uint64_t { Le32(data, at + 12) } * 2;
    return headerWords == HeaderSize / 2 && maxRecordBytes <= data.size() - at - HeaderSize;
}

// The largest size with the proportions of width x height (as near as whole pixels allow) that
// has at most fitPixels pixels.
void ReduceToFit(unsigned int& width, unsigned int& height, std::uint64_t fitPixels)
{
    const double scale = std::sqrt(static_cast<double>(fitPixels) / (static_cast<double>(width) * height));
    std::uint64_t reducedWidth = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(width * scale), 1, fitPixels);
    std::uint64_t reducedHeight = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(height * scale), 1, fitPixels);
    // A side rounded up to one pixel leaves the other less room.
    reducedWidth = std::min(reducedWidth, fitPixels / reducedHeight);
    reducedHeight = std::min(reducedHeight, fitPixels / reducedWidth);
    width = static_cast<unsigned int>(reducedWidth);
    height = static_cast<unsigned int>(reducedHeight);
}

// Renders the metafile at its own size, or reduced to fitPixels unless that is FullSize, and
// hands it to the sink.
DecodeStatus RenderMetafile(std::vector<unsigned char>& data, PictureSink& sink, std::uint64_t fitPixels)
{
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* rawApi = nullptr;
    const wmf_error_t created = wmf_api_create(&rawApi, flags, &options);
    std::unique_ptr<wmfAPI, WmfDestroyer> api(rawApi);
    if (created != wmf_E_None || !api)
        return DecodeStatus::Damaged;

    if (wmf_mem_open(api.get(), data.data(), static_cast<long>(data.size())) != wmf_E_None)
        return DecodeStatus::Damaged;
    wmfD_Rect bbox;
    if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None)
        return DecodeStatus::Damaged;
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_display_size(api.get(), &width, &height, MetafileDotsPerInch, MetafileDotsPerInch) != wmf_E_None)
        return DecodeStatus::Damaged;
    if (width == 0 || height == 0) {
        // A metafile of no width or no height has no pixels to render.
        static const std::uint8_t noPixels = 0;
        return HandOverRows(&noPixels, width, height, sink);
    }
    if (fitPixels != FullSize) {
        // The canvas holds MaxMetafilePixels; a larger metafile is drawn at a lower resolution.
        const std::uint64_t fit = std::min(fitPixels, MaxMetafilePixels);
        if (static_cast<std::uint64_t>(width) * height > fit)
            ReduceToFit(width, height, fit);
    }
    if (static_cast<std::uint64_t>(width) * height > MaxMetafilePixels)
        return DecodeStatus::TooLarge;

    // A placeable metafile is drawn at its frame, so undrawn parts of the frame stay white;
    // the scanned box covers only what the records draw. Drawing assumes the usual window origin
    // at the frame's top-left corner.
    const wmfFile file = api->File;
    if (file != nullptr && file->placeable != 0 && file->pmh != nullptr && file->pmh->Inch != 0) {
        const wmfPlaceableMetaHeader& frame = *file->pmh;
        const double pointsPerUnit = 72.0 / frame.Inch;
        bbox.TL.x = 0;
        bbox.TL.y = 0;
        bbox.BR.x = static_cast<float>(std::abs(frame.Right - frame.Left) * pointsPerUnit);
        bbox.BR.y = static_cast<float>(std::abs(frame.Bottom - frame.Top) * pointsPerUnit);
    }

    std::vector<unsigned char> png;
    wmf_gd_t* device = WMF_GD_GetData(api.get());
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &png;
    device->sink.function = CollectPng;
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    if (wmf_play(api.get(), 0, &bbox) != wmf_E_None || png.empty())
        return DecodeStatus::Damaged;
    api.reset();

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return DecodeStatus::Damaged;
    if (image.width != width || image.height != height) {
        png_image_free(&image);
        return DecodeStatus::Damaged;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    image.format = PNG_FORMAT_BGR;
    png_color white = { BackgroundByte, BackgroundByte, BackgroundByte };
    if (!png_image_finish_read(&image, &white, pixels.data(), static_cast<png_int_32>(width * 3), nullptr))
        return DecodeStatus::Damaged;
    png.clear();
    png.shrink_to_fit();
    return HandOverRows(pixels.data(), width, height, sink);
}

} // namespace

DecodeStatus DecodeMetafile(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    return DecodeIsolatedFile(IsolatedFormat::Metafile, fileName, sink, fitPixels, MaxMetafilePixels);
}

DecodeStatus RenderMetafileInProcess(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    if (size > MaxMetafileBytes)
        return DecodeStatus::TooLarge;
    std::vector<unsigned char> bytes(data, data + size);
    if (!HeaderIsPlausible(bytes))
        return DecodeStatus::Damaged;
    return RenderMetafile(bytes, sink, fitPixels);
}

} // namespace picture_decode
