// libFuzzer target for PICRECOG's decoders and judging. The first byte of an input chooses the
// format (bits 0-2: 0 bitmap, 1 JPEG, 2 GIF, 3 WMF, 4 PNG, 5 WebP, 6 HEIF/AVIF, 7 TIFF) and,
// for all but bitmaps and metafiles, the size asked for (bit 3 set: full size, as the picture
// view decodes; clear: reduced, as the recognition does); bits 4-7 are not used. The rest is the
// picture file. Everything is fed from memory: the bitmap reader reads a memory file, the decoders
// their memory entries, and the metafile and HEIF/AVIF pictures are decoded in this process (the
// work the production path does in a child). Each decoded picture is judged as PICRECOG does.
//
// Costs per input are capped so that a run stays fast: reduced decoding asks for at most
// FitPixels pixels (larger pictures go through the same scaling and sampling code the library
// uses above 16,777,216 pixels) and a full-size decode is refused above MaxFullPixels, the way
// libjpeg-turbo's own fuzzers skip huge pictures. The newer formats decode every pixel of their
// source even when only a sample is kept, so their sources are limited to MaxSourcePixels.
//
// To fuzz one format at a time, set KELDA_FUZZ_FORMAT to its number (0-7): the format bits of
// every input's first byte are then taken as that number. Without it, mutations of that byte
// wander into the other formats, and the slow ones (metafiles, HEIF) soon take most of the time.
//
// Build and run (clang, from the repository root):
//   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKELDA_FUZZ=ON -DKELDA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELDA_BUILD_TESTS=OFF -DKELDA_BUILD_BENCHMARKS=OFF
//   cmake --build build/fuzz --target fuzz_picrecog
//   mkdir -p /tmp/picrecog && build/fuzz/bin/fuzz_picrecog -max_len=16384 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$PWD/ /tmp/picrecog keldalib/fuzz/corpus/picrecog
// Without clang the same source is built as a program that replays the corpus (ctest -L fuzz).

#include "keldalib/bitmapreader.h"
#include "keldalib/decodeutil.h"
#include "keldalib/picrecog.h"
#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using picture_decode::DecodeStatus;

constexpr std::uint64_t FitPixels = std::uint64_t { 1 } << 14;
constexpr std::uint64_t MaxFullPixels = std::uint64_t { 1 } << 16;
constexpr std::uint64_t MaxSourcePixels = std::uint64_t { 1 } << 22;

// Takes the decoded picture into memory and checks the decoders' promise: a size first, then
// every row exactly once, never larger than asked for.
class CheckingSink final : public picture_decode::PictureSink
{
public:
    explicit CheckingSink(std::uint64_t maxPixels)
        : m_maxPixels(maxPixels)
    {
    }

    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        if (m_begun)
            std::abort();
        m_begun = true;
        const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
        if (pixels > m_maxPixels)
            return false;
        m_width = width;
        m_height = height;
        m_pixels.assign(static_cast<std::size_t>(pixels) * 3, 0);
        m_rowDone.assign(height, false);
        return true;
    }

    std::uint8_t* Row(std::uint32_t y) override
    {
        if (!m_begun || y >= m_height || m_rowDone[y])
            std::abort();
        return m_pixels.data() + static_cast<std::size_t>(y) * m_width * 3;
    }

    bool RowDone(std::uint32_t y) override
    {
        if (!m_begun || y >= m_height || m_rowDone[y])
            std::abort();
        m_rowDone[y] = true;
        return true;
    }

    // After a successful decode: every row arrived; the share is judged like PICRECOG's.
    void Judge() const
    {
        for (bool done : m_rowDone) {
            if (!done)
                std::abort();
        }
        const std::uint64_t pixels = static_cast<std::uint64_t>(m_width) * m_height;
        const std::size_t skin = keldalib::CountSkinPixelsIn(m_pixels.data(), static_cast<std::size_t>(pixels));
        if (skin > pixels || (pixels >= 100 && skin / (pixels / 100) > 199))
            std::abort();
    }

private:
    std::uint64_t m_maxPixels;
    bool m_begun = false;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::vector<std::uint8_t> m_pixels;
    std::vector<bool> m_rowDone;
};

// A memory file the bitmap reader reads like any regular file.
int MemoryFile()
{
    static const int fd = [] {
        const int made = ::memfd_create("fuzz_picrecog", MFD_CLOEXEC);
        if (made < 0)
            std::abort();
        return made;
    }();
    return fd;
}

void JudgeBitmap(const std::uint8_t* data, std::size_t size)
{
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    if (keldalib::ReadBitmapDescriptor(fd) != keldalib::BitmapOutcome::BitmapRead)
        return;
    const std::int32_t pixelCount = keldalib::JudgedPixelCount();
    const std::size_t skin = keldalib::CountSkinPixels();
    if (skin > keldalib::LoadedPixels || keldalib::LoadedPixels > keldalib::PixelStoreCapacity)
        std::abort();
    if (pixelCount > 0 && pixelCount / 100 > 0 && skin / static_cast<std::size_t>(pixelCount / 100) > 199)
        std::abort();
}

} // namespace

namespace {
// The one format to fuzz, or -1 for the one each input's first byte names.
int g_onlyFormat = -1;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* only = std::getenv("KELDA_FUZZ_FORMAT"); only && *only >= '0' && *only <= '7' && only[1] == 0)
        g_onlyFormat = *only - '0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned choice = g_onlyFormat < 0 ? data[0] : (data[0] & ~7u) | static_cast<unsigned>(g_onlyFormat);
    ++data;
    --size;
    // The extension rules see the same bytes as a file name.
    (void)keldalib::PictureTypeOf(std::string(reinterpret_cast<const char*>(data), size).c_str());

    const bool fullSize = (choice & 8) != 0;
    const std::uint64_t fit = fullSize ? picture_decode::FullSize : FitPixels;
    const std::uint64_t maxSource = fullSize ? MaxFullPixels : MaxSourcePixels;
    CheckingSink sink(fullSize ? MaxFullPixels : FitPixels);
    DecodeStatus status = DecodeStatus::Damaged;
    switch (choice & 7) {
    case 0:
        JudgeBitmap(data, size);
        return 0;
    case 1:
        status = picture_decode::DecodeJpegMemory(data, size, sink, fit);
        break;
    case 2:
        status = picture_decode::DecodeGifMemory(data, size, sink, fit);
        break;
    case 3:
        // Metafiles are always rendered reduced: the canvas is what costs.
        status = picture_decode::RenderMetafileInProcess(data, size, sink, FitPixels);
        break;
    case 4:
        status = picture_decode::DecodePngMemoryWithin(data, size, sink, fit, maxSource);
        break;
    case 5:
        status = picture_decode::DecodeWebpMemoryWithin(data, size, sink, fit, maxSource);
        break;
    case 6:
        status = picture_decode::DecodeHeifInProcess(data, size, sink, fit, maxSource);
        break;
    default:
        status = picture_decode::DecodeTiffMemoryWithin(data, size, sink, fit, maxSource);
        break;
    }
    if (status == DecodeStatus::Ok)
        sink.Judge();
    return 0;
}
