#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool ReadWholeFile(std::FILE* file, std::vector<unsigned char>& data, bool& tooLarge)
{
    tooLarge = false;
    unsigned char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0)
            return std::ferror(file) == 0;
        if (data.size() + got > MaxMetafileBytes) {
            tooLarge = true;
            return false;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
}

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

// Where a rendering child leaves its outcome, before the pixels in the same shared mapping.
struct RenderResult
{
    int status;
    std::uint32_t width;
    std::uint32_t height;
};
constexpr std::size_t RenderHeaderBytes = 64;
// A metafile that takes longer than this to render is given up.
constexpr int RenderTimeoutMs = 20000;

DecodeStatus Rendered(RenderResult& result, std::uint32_t width, std::uint32_t height)
{
    result.width = width;
    result.height = height;
    return DecodeStatus::Ok;
}

// Anonymous memory shared with a child process.
class SharedMapping
{
public:
    SharedMapping() = default;
    ~SharedMapping()
    {
        if (m_data != MAP_FAILED)
            ::munmap(m_data, m_size);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    bool Map(std::size_t size)
    {
        m_size = size;
        m_data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return m_data != MAP_FAILED;
    }
    void* Data() const { return m_data; }

private:
    void* m_data = MAP_FAILED;
    std::size_t m_size = 0;
};

// The most memory a rendering may take on top of what its child starts with: the 32-bit canvas
// of MaxMetafilePixels (64 MB), the metafile (at most MaxMetafileBytes) and libwmf's records and
// fonts fit many times over. Some damaged metafiles make libwmf allocate without end; they fail
// at this bound instead of taking gigabytes until the child is killed.
constexpr std::uint64_t RenderMemoryBytes = std::uint64_t { 512 } << 20;

// Caps the child's private data. The pages it shares with its parent already count as its own,
// so the cap is what it has now plus RenderMemoryBytes; without /proc the child runs uncapped.
void LimitRenderMemory()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[256];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return;
    text[length] = '\0';
    // The sixth field: data and stack, in pages.
    const char* field = text;
    for (int i = 0; i < 5 && field != nullptr; ++i) {
        field = std::strchr(field, ' ');
        field = field == nullptr ? nullptr : field + 1;
    }
    if (field == nullptr)
        return;
    const std::uint64_t pages = std::strtoull(field, nullptr, 10);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    rlimit limit {};
    if (pages == 0 || pageSize <= 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const std::uint64_t wanted = pages * static_cast<std::uint64_t>(pageSize) + RenderMemoryBytes;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_DATA, &limit);
    }
}

// libwmf parses every record of a file with little checking. It runs in a child process, so a
// metafile that crashes it or makes it loop ends in a failed conversion rather than taking the
// calling program with it. True when the child finished `work` normally.
template <typename Work> bool RunIsolated(Work work)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        LimitRenderMemory();
        work();
        // No exit handlers: they belong to the parent's state.
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The pipe's write end closes when the child ends, however it ends.
    pollfd waitFor = { pipeFds[0], POLLIN, 0 };
    int ready;
    do {
        ready = ::poll(&waitFor, 1, RenderTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (ready <= 0)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return ready > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// Renders the metafile and reports its size: its own, or reduced to fitPixels unless that is
// FullSize. `pixelsFor` gives the room for the rendered rows (width * 3 bytes each, no padding)
// once the size is known, never more than MaxMetafilePixels; null refuses the picture.
template <typename PixelsFor>
DecodeStatus RenderMetafile(
    std::vector<unsigned char>& data, RenderResult& result, PixelsFor pixelsFor, std::uint64_t fitPixels)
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
    if (width == 0 || height == 0)
        return Rendered(result, width, height);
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
    std::uint8_t* pixels = image.width == width && image.height == height ? pixelsFor(width, height) : nullptr;
    if (pixels == nullptr) {
        png_image_free(&image);
        return DecodeStatus::Damaged;
    }
    image.format = PNG_FORMAT_BGR;
    png_color white = { BackgroundByte, BackgroundByte, BackgroundByte };
    if (!png_image_finish_read(&image, &white, pixels, static_cast<png_int_32>(width * 3), nullptr))
        return DecodeStatus::Damaged;
    return Rendered(result, width, height);
}

// Hands the rendered rows over to the sink. A metafile of no width still has its rows, all
// empty: a sink may give no room for them (a null row), so nothing is copied.
DecodeStatus HandOver(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, PictureSink& sink)
{
    if (!sink.Begin(width, height))
        return DecodeStatus::Stopped;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = sink.Row(y);
        if (width > 0)
            std::memcpy(row, pixels + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
        if (!sink.RowDone(y))
            return DecodeStatus::Stopped;
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus DecodeMetafile(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    std::vector<unsigned char> data;
    {
        std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(fileName));
        if (!file)
            return DecodeStatus::CannotOpen;
        bool tooLarge = false;
        if (!ReadWholeFile(file.get(), data, tooLarge))
            return tooLarge ? DecodeStatus::TooLarge : DecodeStatus::Damaged;
    }
    if (!HeaderIsPlausible(data))
        return DecodeStatus::Damaged;

    SharedMapping shared;
    if (!shared.Map(RenderHeaderBytes + MaxMetafilePixels * 3))
        return DecodeStatus::Damaged;
    auto* result = static_cast<RenderResult*>(shared.Data());
    std::uint8_t* pixels = static_cast<std::uint8_t*>(shared.Data()) + RenderHeaderBytes;
    result->status = static_cast<int>(DecodeStatus::Damaged);
    auto pixelsFor = [pixels](std::uint32_t, std::uint32_t) { return pixels; };
    if (!RunIsolated([&] { result->status = static_cast<int>(RenderMetafile(data, *result, pixelsFor, fitPixels)); }))
        return DecodeStatus::Damaged;
    const auto status = static_cast<DecodeStatus>(result->status);
    const std::uint32_t width = result->width;
    const std::uint32_t height = result->height;
    if (status != DecodeStatus::Ok)
        return status;
    if (static_cast<std::uint64_t>(width) * height > MaxMetafilePixels)
        return DecodeStatus::Damaged;
    return HandOver(pixels, width, height, sink);
}

DecodeStatus RenderMetafileInProcess(
    const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    if (size > MaxMetafileBytes)
        return DecodeStatus::TooLarge;
    std::vector<unsigned char> bytes(data, data + size);
    if (!HeaderIsPlausible(bytes))
        return DecodeStatus::Damaged;
    std::vector<std::uint8_t> pixels;
    auto pixelsFor = [&pixels](std::uint32_t width, std::uint32_t height) {
        pixels.resize(static_cast<std::size_t>(width) * height * 3);
        return pixels.data();
    };
    RenderResult result {};
    const DecodeStatus status = RenderMetafile(bytes, result, pixelsFor, fitPixels);
    if (status != DecodeStatus::Ok)
        return status;
    // A metafile of no width or no height has no rows to copy.
    static const std::uint8_t noPixels = 0;
    return HandOver(pixels.empty() ? &noPixels : pixels.data(), result.width, result.height, sink);
}

} // namespace picture_decode
