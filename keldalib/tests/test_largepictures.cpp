// Pictures larger than the pixel store are judged on a sample spread over their whole area, so
// a photo keeps its result when it is saved at a higher resolution. The pictures are made here:
// a synthetic portrait (skin-tone face and shoulders with shading, hair, shirt, a textured
// background, fine noise) at a small size, then written upscaled by bilinear interpolation, one
// row at a time, as today's cameras and phones write them.

#include "keldalib/bitmapreader.h"
#include "keldalib/conversions.h"
#include "keldalib/keldalib.h"
#include "keldalib/picrecog.h"

#include "testutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <sys/stat.h>

using namespace keldalib;
using namespace keldatest;
namespace fs = std::filesystem;

namespace {

struct Rgb
{
    std::uint8_t r, g, b;
};

std::uint8_t Clamp(double v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// The small original: 1200 x 900, about half of it skin tone.
class Portrait
{
public:
    static constexpr int Width = 1200;
    static constexpr int Height = 900;

    Portrait()
        : m_pixels(static_cast<std::size_t>(Width) * Height)
    {
        std::mt19937 random(7);
        // Coarse texture: a grid of random values, interpolated, every 16 pixels.
        constexpr int Cell = 16;
        const int cellsX = Width / Cell + 2;
        const int cellsY = Height / Cell + 2;
        std::vector<double> coarse(static_cast<std::size_t>(cellsX) * cellsY);
        std::uniform_real_distribution<double> texture(-18.0, 18.0);
        for (double& c : coarse)
            c = texture(random);
        std::uniform_int_distribution<int> grain(-10, 10);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const int cx = x / Cell;
                const int cy = y / Cell;
                const double fx = (x % Cell) / double(Cell);
                const double fy = (y % Cell) / double(Cell);
                auto at = [&](int i, int j) { return coarse[static_cast<std::size_t>(j) * cellsX + i]; };
                const double smooth = (at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx) * (1 - fy)
                    + (at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx) * fy;
                m_pixels[static_cast<std::size_t>(y) * Width + x] = Paint(x, y, smooth, grain(random));
            }
        }
    }

    const Rgb& At(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * Width + x]; }

private:
    static Rgb Paint(int x, int y, double texture, int grain)
    {
        const double faceX = (x - 600) / 190.0;
        const double faceY = (y - 380) / 250.0;
        const double face = faceX * faceX + faceY * faceY;
        const double hairY = (y - 330) / 300.0;
        const bool hair = faceX * faceX + hairY * hairY < 1.3 && y < 250 && face > 0.55;
        // Shoulders: a wide curve below the face, the shirt below it.
        const double shoulder = 640 + std::pow(std::abs(x - 600) / 520.0, 2) * 140;
        const bool shirt = y > 790 + std::abs(x - 600) / 12;
        const double noise = texture * 0.5 + grain;
        if (hair)
            return { Clamp(70 + noise), Clamp(50 + noise), Clamp(35 + noise) };
        if (face <= 1.0 || (y > shoulder && !shirt && std::abs(x - 600) < 520)) {
            // Light from the upper left: bright highlights leave the skin-tone box, so do shadows.
            const double light = 1.12 - 0.35 * ((x - 380) / 500.0) - 0.15 * ((y - 150) / 700.0) + texture / 120.0;
            return { Clamp(212 * light + grain), Clamp(160 * light + grain), Clamp(128 * light + grain) };
        }
        if (shirt)
            return { Clamp(50 + noise), Clamp(80 + noise), Clamp(150 + noise) };
        // Background: a warm grey wall that reaches into the skin-tone box in places.
        return { Clamp(133 + y / 40.0 + texture * 1.2 + grain), Clamp(130 + texture + grain), Clamp(105 + grain) };
    }

    std::vector<Rgb> m_pixels;
};

const Portrait& ThePortrait()
{
    static const Portrait portrait;
    return portrait;
}

// Rows of the portrait enlarged to width x height by bilinear interpolation, top first.
class Enlarger
{
public:
    Enlarger(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_left(static_cast<std::size_t>(width))
        , m_weight(static_cast<std::size_t>(width))
    {
        for (int x = 0; x < width; ++x)
            Place(
                x, width, Portrait::Width, m_left[static_cast<std::size_t>(x)], m_weight[static_cast<std::size_t>(x)]);
    }

    void Row(int y, std::vector<Rgb>& row) const
    {
        row.resize(static_cast<std::size_t>(m_width));
        int top = 0;
        int wy = 0;
        Place(y, m_height, Portrait::Height, top, wy);
        const Portrait& p = ThePortrait();
        for (int x = 0; x < m_width; ++x) {
            const int left = m_left[static_cast<std::size_t>(x)];
            const int wx = m_weight[static_cast<std::size_t>(x)];
            auto mix = [&](std::uint8_t Rgb::*channel) {
                const int a = p.At(left, top).*channel * (256 - wx) + p.At(left + 1, top).*channel * wx;
                const int b = p.At(left, top + 1).*channel * (256 - wx) + p.At(left + 1, top + 1).*channel * wx;
                return static_cast<std::uint8_t>((a * (256 - wy) + b * wy + (1 << 15)) >> 16);
            };
            row[static_cast<std::size_t>(x)] = { mix(&Rgb::r), mix(&Rgb::g), mix(&Rgb::b) };
        }
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    // Source position of target pixel i of n along a side of `source` pixels: the pixel left of it
    // and the weight (0..256) of the one after it.
    static void Place(int i, int n, int source, int& first, int& weight)
    {
        const double at = std::clamp((i + 0.5) * source / n - 0.5, 0.0, source - 1.001);
        first = static_cast<int>(at);
        weight = static_cast<int>((at - first) * 256);
    }

    int m_width;
    int m_height;
    std::vector<int> m_left;
    std::vector<int> m_weight;
};

void WriteEnlargedBmp(const std::string& path, const Enlarger& picture)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    BitmapHeader header;
    FillBitmapHeader(header, picture.Width(), picture.Height());
    std::fwrite(header.bytes, 1, sizeof header.bytes, file);
    const std::size_t stride = BitmapRowStride(picture.Width());
    std::vector<std::uint8_t> bytes(stride, 0);
    std::vector<Rgb> row;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        picture.Row(y, row);
        for (std::size_t x = 0; x < row.size(); ++x) {
            bytes[x * 3] = row[x].b;
            bytes[x * 3 + 1] = row[x].g;
            bytes[x * 3 + 2] = row[x].r;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    ASSERT_EQ(std::fclose(file), 0);
}

void WriteEnlargedJpeg(const std::string& path, const Enlarger& picture)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
    cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<Rgb> row;
    for (int y = 0; y < picture.Height(); ++y) {
        picture.Row(y, row);
        JSAMPROW rows[1] = { reinterpret_cast<JSAMPLE*>(row.data()) };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ASSERT_EQ(std::fclose(file), 0);
}

// GIF pictures use a fixed palette: 6 levels of red and blue, 7 of green.
constexpr int RedLevels = 6;
constexpr int GreenLevels = 7;
constexpr int BlueLevels = 6;

int Level(std::uint8_t value, int levels)
{
    return (value * (levels - 1) + 127) / 255;
}

void WriteEnlargedGif(const std::string& path, const Enlarger& picture)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    std::vector<GifColorType> colours(256, GifColorType { 0, 0, 0 });
    for (int r = 0; r < RedLevels; ++r)
        for (int g = 0; g < GreenLevels; ++g)
            for (int b = 0; b < BlueLevels; ++b)
                colours[static_cast<std::size_t>((r * GreenLevels + g) * BlueLevels + b)] = GifColorType {
                    static_cast<GifByteType>(r * 255 / (RedLevels - 1)),
                    static_cast<GifByteType>(g * 255 / (GreenLevels - 1)),
                    static_cast<GifByteType>(b * 255 / (BlueLevels - 1)),
                };
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    ASSERT_NE(EGifPutScreenDesc(gif, picture.Width(), picture.Height(), 8, 0, map), GIF_ERROR);
    ASSERT_NE(EGifPutImageDesc(gif, 0, 0, picture.Width(), picture.Height(), false, nullptr), GIF_ERROR);
    std::vector<Rgb> row;
    std::vector<GifPixelType> indices(static_cast<std::size_t>(picture.Width()));
    for (int y = 0; y < picture.Height(); ++y) {
        picture.Row(y, row);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const Rgb c = row[x];
            indices[x] = static_cast<GifPixelType>(
                (Level(c.r, RedLevels) * GreenLevels + Level(c.g, GreenLevels)) * BlueLevels + Level(c.b, BlueLevels));
        }
        ASSERT_NE(EGifPutLine(gif, indices.data(), picture.Width()), GIF_ERROR);
    }
    GifFreeMapObject(map);
    ASSERT_NE(EGifCloseFile(gif, &error), GIF_ERROR);
}

struct FormatCase
{
    const char* name;
    const char* extension;
    void (*write)(const std::string&, const Enlarger&);
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class LargePictureTest : public InTempDir, public ::testing::WithParamInterface<FormatCase>
{
};

struct Size
{
    int width;
    int height;
};

TEST_P(LargePictureTest, ResultStaysTheSameAtEveryResolution)
{
    // The original, then about 20, 50 and 108 megapixels: only the first fits into the store.
    const Size sizes[] = { { Portrait::Width, Portrait::Height }, { 5000, 4000 }, { 8160, 6120 }, { 12000, 9000 } };
    std::vector<int> results;
    for (const Size& size : sizes) {
        const std::string name = "photo" + std::to_string(size.width) + GetParam().extension;
        GetParam().write(name, Enlarger(size.width, size.height));
        if (HasFatalFailure())
            return;
        const RecognitionResult result = RecognizePicture(name.c_str());
        // Judged in memory, the same sample gives the same result.
        EXPECT_EQ(JudgePicture(name.c_str(), 0), result) << name;
        std::printf("%s %d x %d: %d\n", GetParam().name, size.width, size.height, int(result));
        results.push_back(result);
        // What was counted is never more than the store holds.
        EXPECT_LE(LoadedPixels, PixelStoreCapacity);
        fs::remove(name);
    }
    // The original is suspicious, and so is every enlargement, within two points of each other.
    EXPECT_TRUE(IsSuspiciousResult(static_cast<RecognitionResult>(results[0]))) << results[0];
    const auto [lowest, highest] = std::minmax_element(results.begin(), results.end());
    EXPECT_LE(*highest - *lowest, 2) << "results from " << *lowest << " to " << *highest;
}

INSTANTIATE_TEST_SUITE_P(Formats,
    LargePictureTest,
    ::testing::Values(FormatCase { "jpeg", ".jpg", WriteEnlargedJpeg },
        FormatCase { "bitmap", ".bmp", WriteEnlargedBmp },
        FormatCase { "gif", ".gif", WriteEnlargedGif }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
