// Speed of the recognition entry against its floors: PICRECOG on a 12-megapixel JPEG against
// libjpeg decoding the same file alone with the same settings; PICRECOG on a 50-megapixel JPEG,
// which it judges decoded at half size, against libjpeg decoding that file at full size and at
// half size alone; and the skin-tone count over a full pixel store against copying the same
// bytes; and each decoder of the newer formats alone on a 12-megapixel picture written at start
// with the format's own library (HEIC and AVIF also in this process, to show what the child
// process costs). Run a Release build:
//   build/release/bin/keldalib_bench

#include "keldalib/bitmapreader.h"
#include "keldalib/decodeutil.h"
#include "keldalib/picrecog.h"
#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"

#include "keldalib/tests/formatwriters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

struct Photo
{
    int width;
    int height;
    std::string path;
};

// Today's common camera size, which fits into the pixel store, and a 50-megapixel phone photo.
Photo g_photo = { 4000, 3000, {} };
Photo g_largePhoto = { 8160, 6120, {} };

// Smooth shapes with fine noise, so the file compresses like a photograph (a few MB); the shapes
// scale with the picture.
void WritePhoto(const Photo& photo)
{
    const std::string& path = photo.path;
    const int width = photo.width;
    const int height = photo.height;
    // The shared photo: smooth shapes, a skin-toned blob and fine noise.
    const auto pixel = [&](std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
        keldatest::PhotoPixel(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), x, y, rgb);
    };
    std::string error;
    if (!keldatest::WritePicture(keldatest::WrittenFormat::Jpeg, path, static_cast<std::uint32_t>(width),
            static_cast<std::uint32_t>(height), pixel, error))
        std::abort();
}

// libjpeg alone, with the settings the conversion uses, into a buffer of the same size; at
// eighths / 8 of the picture's size.
void DecodeAlone(const char* path, std::vector<std::uint8_t>& pixels, unsigned eighths = 8)
{
    std::FILE* file = std::fopen(path, "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = eighths;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + (cinfo.output_height - 1 - cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
}

void BM_DecodeJpegAlone(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        DecodeAlone(g_photo.path.c_str(), pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_PicrecogJpeg(benchmark::State& state)
{
    for (auto _ : state) {
        const RecognitionResult result = keldalib::RecognizePicture(g_photo.path.c_str());
        if (result > 100)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(result);
    }
}

void BM_DecodeJpeg50MpFullSizeAlone(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        DecodeAlone(g_largePhoto.path.c_str(), pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_DecodeJpeg50MpHalfSizeAlone(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        DecodeAlone(g_largePhoto.path.c_str(), pixels, 4);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_PicrecogJpeg50Mp(benchmark::State& state)
{
    RecognitionResult result = 0;
    for (auto _ : state) {
        result = keldalib::RecognizePicture(g_largePhoto.path.c_str());
        if (result > 100)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result;
    state.counters["judged_width"] = keldalib::LoadedHeader.Width();
    state.counters["judged_height"] = keldalib::LoadedHeader.Height();
}

void FillStore()
{
    unsigned noise = 99;
    for (std::size_t i = 0; i < sizeof keldalib::PixelStore; ++i) {
        noise = noise * 1103515245 + 12345;
        keldalib::PixelStore[i] = static_cast<std::uint8_t>(noise >> 16);
    }
    keldalib::LoadedPixels = keldalib::PixelStoreCapacity;
}

void BM_CountSkinPixels(benchmark::State& state)
{
    FillStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(keldalib::CountSkinPixels());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof keldalib::PixelStore);
}

void BM_MemcpyStore(benchmark::State& state)
{
    FillStore();
    std::vector<std::uint8_t> copy(sizeof keldalib::PixelStore);
    for (auto _ : state) {
        std::memcpy(copy.data(), keldalib::PixelStore, copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof keldalib::PixelStore);
}

// Takes rows into one reused row and nothing more, so that only the decoder's work is timed.
class DiscardingSink final : public picture_decode::PictureSink
{
public:
    bool Begin(std::uint32_t width, std::uint32_t) override
    {
        m_row.assign(static_cast<std::size_t>(width) * 3, 0);
        return true;
    }
    std::uint8_t* Row(std::uint32_t) override { return m_row.data(); }
    bool RowDone(std::uint32_t) override
    {
        benchmark::DoNotOptimize(m_row.data());
        return true;
    }

private:
    std::vector<std::uint8_t> m_row;
};

using FileDecoder = picture_decode::DecodeStatus (*)(const char*, picture_decode::PictureSink&, std::uint64_t);

struct NewFormatPhoto
{
    keldatest::WrittenFormat format;
    const char* name;
    FileDecoder decode;
    std::string path;
    // Why the picture could not be written; empty when it was.
    std::string missing;
};

std::vector<NewFormatPhoto> g_newFormatPhotos = {
    { keldatest::WrittenFormat::Png, "Png", picture_decode::DecodePng, {}, {} },
    { keldatest::WrittenFormat::WebpLossy, "WebpLossy", picture_decode::DecodeWebp, {}, {} },
    { keldatest::WrittenFormat::WebpLossless, "WebpLossless", picture_decode::DecodeWebp, {}, {} },
    { keldatest::WrittenFormat::Heic, "Heic", picture_decode::DecodeHeif, {}, {} },
    { keldatest::WrittenFormat::Avif, "Avif", picture_decode::DecodeHeif, {}, {} },
    { keldatest::WrittenFormat::Tiff, "Tiff", picture_decode::DecodeTiff, {}, {} },
};

// Writes a photo of width x height in `format` to `path`: the same picture as the JPEG photos.
// False, with the reason, when the format's encoder is missing (HEIC and AVIF need libheif's
// x265 and aom encoders).
bool WriteNewFormatPhoto(keldatest::WrittenFormat format,
    const std::string& path,
    std::uint32_t width,
    std::uint32_t height,
    std::string& error)
{
    return keldatest::WritePicture(format,
        path,
        width,
        height,
        [width, height](std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
            keldatest::PhotoPixel(width, height, x, y, rgb);
        },
        error);
}

void BM_DecodeNewFormatAlone(benchmark::State& state, const NewFormatPhoto* photo, std::uint64_t fitPixels)
{
    if (!photo->missing.empty()) {
        state.SkipWithError(("skipped: " + photo->missing).c_str());
        return;
    }
    for (auto _ : state) {
        DiscardingSink sink;
        if (photo->decode(photo->path.c_str(), sink, fitPixels) != picture_decode::DecodeStatus::Ok)
            state.SkipWithError("decoding failed");
    }
}

// HEIC and AVIF decoded in this process, as the fuzz target does: the difference to the entry
// above is the child process and the copy through its shared memory.
void BM_DecodeHeifInProcess(benchmark::State& state, const NewFormatPhoto* photo)
{
    if (!photo->missing.empty()) {
        state.SkipWithError(("skipped: " + photo->missing).c_str());
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(photo->path.c_str(), "rb")) {
        bool tooLarge = false;
        if (!picture_decode::ReadWholeFile(file, bytes, std::size_t { 1 } << 30, tooLarge))
            bytes.clear();
        std::fclose(file);
    }
    for (auto _ : state) {
        DiscardingSink sink;
        if (picture_decode::DecodeHeifInProcess(bytes.data(), bytes.size(), sink, picture_decode::FullSize,
                picture_decode::MaxReducedSourcePixels)
            != picture_decode::DecodeStatus::Ok)
            state.SkipWithError("decoding failed");
    }
}

// PICRECOGEX on the picture, as the scanners judge it, with the ratio of its best time to the
// best time of the format's decoder alone printed as the counter "entry/decoder" (goal 1.1).
void BM_PicrecogexNewFormat(benchmark::State& state, const NewFormatPhoto* photo)
{
    if (!photo->missing.empty()) {
        state.SkipWithError(("skipped: " + photo->missing).c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double bestDecode = 1e9;
    for (int round = 0; round < 3; ++round) {
        DiscardingSink sink;
        const auto start = Clock::now();
        if (photo->decode(photo->path.c_str(), sink, keldalib::PixelStoreCapacity) != picture_decode::DecodeStatus::Ok)
            state.SkipWithError("decoding failed");
        bestDecode = std::min(bestDecode, std::chrono::duration<double>(Clock::now() - start).count());
    }
    double bestEntry = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const RecognitionResult result = keldalib::JudgePicture(photo->path.c_str(), ~PictureFormats { 0 });
        bestEntry = std::min(bestEntry, std::chrono::duration<double>(Clock::now() - start).count());
        if (result > 100)
            state.SkipWithError("not judged");
    }
    state.counters["entry/decoder"] = bestEntry / bestDecode;
}

void RegisterNewFormatBenchmarks()
{
    for (const NewFormatPhoto& photo : g_newFormatPhotos) {
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode") + photo.name + "Alone").c_str(), BM_DecodeNewFormatAlone, &photo,
            picture_decode::FullSize)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark((std::string("BM_Decode") + photo.name + "ReducedAlone").c_str(),
            BM_DecodeNewFormatAlone,
            &photo,
            std::uint64_t { keldalib::PixelStoreCapacity })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(
            (std::string("BM_Picrecogex") + photo.name).c_str(), BM_PicrecogexNewFormat, &photo)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        if (photo.format == keldatest::WrittenFormat::Heic || photo.format == keldatest::WrittenFormat::Avif)
            benchmark::RegisterBenchmark(
                (std::string("BM_Decode") + photo.name + "InProcess").c_str(), BM_DecodeHeifInProcess, &photo)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
    }
}

BENCHMARK(BM_DecodeJpegAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PicrecogJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeJpeg50MpFullSizeAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DecodeJpeg50MpHalfSizeAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PicrecogJpeg50Mp)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CountSkinPixels)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MemcpyStore)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/keldalib-bench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr || ::chdir(dir) != 0)
        return 1;
    g_photo.path = std::string(dir) + "/photo.jpg";
    g_largePhoto.path = std::string(dir) + "/photo50mp.jpg";
    for (const Photo* photo : { &g_photo, &g_largePhoto }) {
        WritePhoto(*photo);
        std::printf("photo: %dx%d, %ju bytes\n",
            photo->width,
            photo->height,
            static_cast<std::uintmax_t>(std::filesystem::file_size(photo->path)));
    }
    for (NewFormatPhoto& photo : g_newFormatPhotos) {
        photo.path = std::string(dir) + "/photo-" + photo.name + keldatest::ExtensionOf(photo.format);
        if (!WriteNewFormatPhoto(photo.format, photo.path, g_photo.width, g_photo.height, photo.missing)) {
            std::printf("%s: skipped, %s\n", photo.name, photo.missing.c_str());
            continue;
        }
        std::printf("%s photo: %dx%d, %ju bytes\n",
            photo.name,
            g_photo.width,
            g_photo.height,
            static_cast<std::uintmax_t>(std::filesystem::file_size(photo.path)));
    }
    RegisterNewFormatBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
