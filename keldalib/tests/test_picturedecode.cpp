#include "keldalib/bitmapreader.h"
#include "keldalib/decodeutil.h"
#include "keldalib/picrecog.h"
#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"

#include "testutil.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <filesystem>
#include <unistd.h>
#include <sys/resource.h>

using namespace picture_decode;
using keldatest::DataFile;

namespace {

struct Pixel
{
    int blue, green, red;
};

Pixel At(const DecodedPicture& picture, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
    return { p[0], p[1], p[2] };
}

// Lossy decoding moves colours a little.
void ExpectNear(const Pixel& actual, const Pixel& expected, int tolerance, const char* where)
{
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << where;
    EXPECT_NEAR(actual.red, expected.red, tolerance) << where;
}

TEST(DecodePictureFile, ColourJpegComesOutBlueGreenRed)
{
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile(DataFile("colour.jpg").c_str(), PictureFormat::Jpeg, picture), DecodeStatus::Ok);
    EXPECT_EQ(picture.width, 20u);
    EXPECT_EQ(picture.height, 10u);
    ASSERT_EQ(picture.pixels.size(), 20u * 10 * 3);
    ExpectNear(At(picture, 1, 1), { 100, 150, 200 }, 6, "left (skin tone)");
    ExpectNear(At(picture, 18, 8), { 200, 150, 100 }, 6, "right (blue)");
}

TEST(DecodePictureFile, GreyscaleJpegGivesGreyPixels)
{
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile(DataFile("grey.jpg").c_str(), PictureFormat::Jpeg, picture), DecodeStatus::Ok);
    ASSERT_EQ(picture.width, 20u);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const Pixel p = At(picture, x, y);
            ASSERT_EQ(p.blue, p.green);
            ASSERT_EQ(p.green, p.red);
        }
    }
    EXPECT_NEAR(At(picture, 2, 2).green, 160, 3);
}

TEST(DecodePictureFile, GifFrameIsDrawnAtItsPlaceOnTheScreen)
{
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile(DataFile("smallframe.gif").c_str(), PictureFormat::Gif, picture), DecodeStatus::Ok);
    EXPECT_EQ(picture.width, 20u);
    EXPECT_EQ(picture.height, 10u);
    ExpectNear(At(picture, 4, 0), { 255, 255, 255 }, 0, "left of the frame");
    ExpectNear(At(picture, 5, 0), { 100, 150, 200 }, 0, "first frame column");
    ExpectNear(At(picture, 14, 9), { 100, 150, 200 }, 0, "last frame column");
    ExpectNear(At(picture, 15, 9), { 255, 255, 255 }, 0, "right of the frame");
}

TEST(DecodePictureFile, AnimatedGifGivesItsFirstFrame)
{
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile(DataFile("animated.gif").c_str(), PictureFormat::Gif, picture), DecodeStatus::Ok);
    ExpectNear(At(picture, 9, 9), { 100, 150, 200 }, 0, "first frame is skin tone");
}

TEST(DecodePictureFile, MetafileIsRenderedOnWhite)
{
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile(DataFile("halfskin.wmf").c_str(), PictureFormat::Metafile, picture), DecodeStatus::Ok);
    EXPECT_EQ(picture.width, 40u);
    EXPECT_EQ(picture.height, 20u);
    ExpectNear(At(picture, 5, 10), { 100, 150, 200 }, 0, "inside the rectangle");
    ExpectNear(At(picture, 35, 10), { 255, 255, 255 }, 0, "background");
}

TEST(DecodePictureFile, FailuresLeaveNoPicture)
{
    DecodedPicture picture;
    EXPECT_EQ(DecodePictureFile("/nonexistent/x.jpg", PictureFormat::Jpeg, picture), DecodeStatus::CannotOpen);
    EXPECT_EQ(DecodePictureFile(DataFile("animated.gif").c_str(), PictureFormat::Jpeg, picture), DecodeStatus::Damaged);
    EXPECT_EQ(DecodePictureFile(DataFile("colour.jpg").c_str(), PictureFormat::Gif, picture), DecodeStatus::Damaged);
    EXPECT_EQ(
        DecodePictureFile(DataFile("colour.jpg").c_str(), PictureFormat::Metafile, picture), DecodeStatus::Damaged);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_EQ(picture.width, 0u);
}

// Keeps what a decoder hands over and how often each row is finished.
class CollectingSink final : public PictureSink
{
public:
    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
        rowsDone.assign(height, 0);
        return true;
    }
    std::uint8_t* Row(std::uint32_t y) override
    {
        return picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * 3;
    }
    bool RowDone(std::uint32_t y) override
    {
        ++rowsDone.at(y);
        return true;
    }

    DecodedPicture picture;
    std::vector<int> rowsDone;
};

// Colour of palette entry i of the pictures below: each pixel of a 10 x 9 picture has its own.
Pixel PaletteColour(int i)
{
    return { i * 2, 255 - i, 100 + i };
}

// A 10 x 9 GIF whose pixel (x, y) has palette entry y * 10 + x; an interlaced file stores its
// rows in four passes.
void WriteNumberedGif(const char* path, bool interlaced)
{
    constexpr int width = 10;
    constexpr int height = 9;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    ASSERT_NE(gif, nullptr);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        const Pixel c = PaletteColour(i);
        colours[static_cast<std::size_t>(i)]
            = { static_cast<GifByteType>(c.red), static_cast<GifByteType>(c.green), static_cast<GifByteType>(c.blue) };
    }
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    ASSERT_NE(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_ERROR);
    ASSERT_NE(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr), GIF_ERROR);
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = start; y < height; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
    }
    for (const int y : order) {
        GifPixelType line[width];
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<GifPixelType>(y * width + x);
        ASSERT_NE(EGifPutLine(gif, line, width), GIF_ERROR);
    }
    GifFreeMapObject(map);
    ASSERT_NE(EGifCloseFile(gif, &error), GIF_ERROR);
}

class GifRowsTest : public keldatest::InTempDir, public ::testing::WithParamInterface<bool>
{
};

TEST_P(GifRowsTest, EveryRowLandsInItsPlace)
{
    WriteNumberedGif("numbered.gif", GetParam());
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile("numbered.gif", PictureFormat::Gif, picture), DecodeStatus::Ok);
    ASSERT_EQ(picture.width, 10u);
    ASSERT_EQ(picture.height, 9u);
    for (std::uint32_t y = 0; y < 9; ++y)
        for (std::uint32_t x = 0; x < 10; ++x)
            ExpectNear(At(picture, x, y), PaletteColour(static_cast<int>(y * 10 + x)), 0, "pixel");
}

TEST_P(GifRowsTest, ReducedGifIsEveryKthPixelOfEveryKthRow)
{
    // 90 pixels into 12: a step of 3 gives 4 x 3 (a step of 2 would give 5 x 5).
    WriteNumberedGif("numbered.gif", GetParam());
    CollectingSink sink;
    ASSERT_EQ(DecodeGif("numbered.gif", sink, 12), DecodeStatus::Ok);
    ASSERT_EQ(sink.picture.width, 4u);
    ASSERT_EQ(sink.picture.height, 3u);
    EXPECT_EQ(sink.rowsDone, (std::vector<int> { 1, 1, 1 }));
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            ExpectNear(At(sink.picture, x, y), PaletteColour(static_cast<int>(y * 3 * 10 + x * 3)), 0, "sample");
}

INSTANTIATE_TEST_SUITE_P(Storage, GifRowsTest, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "interlaced" : "sequential");
});

TEST(SampleStep, SmallestStepWhoseSampleFits)
{
    EXPECT_EQ(SampleStep(4096, 4096, 16777216), 1u);
    EXPECT_EQ(SampleStep(4097, 4096, 16777216), 2u);
    EXPECT_EQ(SampleStep(12000, 9000, 16777216), 3u); // 4000 x 3000
    EXPECT_EQ(SampleStep(10, 9, 12), 3u);
    // A very long and narrow picture: its single row is thinned out.
    EXPECT_EQ(SampleStep(100000000, 1, 16777216), 6u);
    EXPECT_EQ(SampleStep(0, 5, 1), 1u);
}

// halfskin.wmf at 100 x 50 units, one unit per inch: 9600 x 4800 pixels at 96 dots per inch,
// 46 million. The left half is skin tone.
std::vector<std::uint8_t> LargeMetafile()
{
    std::vector<std::uint8_t> wmf = keldatest::ReadFile(DataFile("halfskin.wmf"));
    auto word = [&wmf](std::size_t at) { return static_cast<std::uint16_t>(wmf[at] | (wmf[at + 1] << 8)); };
    auto put = [&wmf](std::size_t at, std::uint16_t value) {
        wmf[at] = static_cast<std::uint8_t>(value);
        wmf[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    // Placeable header: the frame's right and bottom, units per inch, and the checksum of the
    // first ten words.
    put(10, 100);
    put(12, 50);
    put(14, 1);
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= word(at);
    put(20, checksum);
    // Records (after the 22-byte placeable and the 18-byte standard header): size in words (4
    // bytes), function, then parameters.
    for (std::size_t at = 40; at + 6 <= wmf.size(); at += 2 * (word(at) | (word(at + 2) << 16))) {
        const std::uint16_t function = word(at + 4);
        if (function == 0x020C) { // SETWINDOWEXT height, width
            put(at + 6, 50);
            put(at + 8, 100);
        } else if (function == 0x041B) { // RECTANGLE bottom, right, top, left
            put(at + 6, 50);
            put(at + 8, 50);
        } else if (function == 0x0000) {
            break;
        }
    }
    return wmf;
}

using ReducedMetafileTest = keldatest::InTempDir;

TEST_F(ReducedMetafileTest, LargeMetafileIsRenderedAtASizeThatFits)
{
    keldatest::WriteFile("large.wmf", LargeMetafile());
    // Shown at full size it is too large, as before.
    DecodedPicture picture;
    EXPECT_EQ(DecodePictureFile("large.wmf", PictureFormat::Metafile, picture), DecodeStatus::TooLarge);
    // Reduced to 20,000 pixels it keeps its proportions and its left half of skin tone.
    CollectingSink sink;
    ASSERT_EQ(DecodeMetafile("large.wmf", sink, 20000), DecodeStatus::Ok);
    EXPECT_NEAR(sink.picture.width, 200, 1);
    EXPECT_NEAR(sink.picture.height, 100, 1);
    EXPECT_LE(sink.picture.width * sink.picture.height, 20000u);
    const std::size_t pixels = static_cast<std::size_t>(sink.picture.width) * sink.picture.height;
    const std::size_t skin = keldalib::CountSkinPixelsIn(sink.picture.pixels.data(), pixels);
    EXPECT_NEAR(static_cast<double>(skin) / static_cast<double>(pixels), 0.5, 0.02);

    // Judged, it is rendered as large as the pixel store allows.
    EXPECT_EQ(keldalib::RecognizePicture("large.wmf"), 50);
    EXPECT_LE(keldalib::LoadedPixels, keldalib::PixelStoreCapacity);
    EXPECT_GT(keldalib::LoadedPixels, keldalib::PixelStoreCapacity * 99 / 100);
    EXPECT_NEAR(keldalib::LoadedHeader.Width(), 2 * keldalib::LoadedHeader.Height(), 2);
}

} // namespace

// Decoding a file's bytes from memory gives exactly what decoding the file gives, at full size and
// reduced.
TEST(DecodeMemory, GivesWhatTheFileGives)
{
    using MemoryDecoder = DecodeStatus (*)(const std::uint8_t*, std::size_t, PictureSink&, std::uint64_t);
    using FileDecoder = DecodeStatus (*)(const char*, PictureSink&, std::uint64_t);
    const struct
    {
        const char* file;
        FileDecoder fromFile;
        MemoryDecoder fromMemory;
    } cases[] = {
        { "colour.jpg", DecodeJpeg, DecodeJpegMemory },
        { "grey.jpg", DecodeJpeg, DecodeJpegMemory },
        { "smallframe.gif", DecodeGif, DecodeGifMemory },
        { "animated.gif", DecodeGif, DecodeGifMemory },
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = keldatest::ReadFile(DataFile(c.file));
        for (const std::uint64_t fit : { FullSize, std::uint64_t { 50 } }) {
            CollectingSink fromFile;
            CollectingSink fromMemory;
            ASSERT_EQ(c.fromFile(DataFile(c.file).c_str(), fromFile, fit), DecodeStatus::Ok) << c.file;
            ASSERT_EQ(c.fromMemory(bytes.data(), bytes.size(), fromMemory, fit), DecodeStatus::Ok) << c.file;
            EXPECT_EQ(fromMemory.picture.width, fromFile.picture.width) << c.file;
            EXPECT_EQ(fromMemory.picture.height, fromFile.picture.height) << c.file;
            EXPECT_EQ(fromMemory.picture.pixels, fromFile.picture.pixels) << c.file;
        }
        // Cut short, the bytes are damaged, never read past their end.
        CollectingSink cut;
        EXPECT_EQ(c.fromMemory(bytes.data(), bytes.size() / 2, cut, FullSize), DecodeStatus::Damaged) << c.file;
    }
}

using StrangePictureTest = keldatest::InTempDir;

// A placeable metafile whose frame has no width (found by fuzzing): its rows are empty and were
// copied from a null pointer into a sink that gave no room for them.
TEST_F(StrangePictureTest, MetafileOfNoWidthGivesAPictureWithoutPixels)
{
    // clang-format off
    const std::vector<std::uint8_t> bytes = {
        0xd7, 0xcd, 0xc6, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x14, 0xbc, 0xf3, 0xa4,
        0x8f, 0xff, 0x7f, 0x00, 0x00, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x38, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0b, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xf4, 0xfd, 0xeb, 0xff, 0xdd, 0x00, 0x08, 0x00, 0x00, 0x00,
        0xfa, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x2d, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xfc, 0x02, 0x00, 0x00, 0xc8, 0x96, 0x64, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2d, 0x01, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1b, 0x04,
        0x14, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xf0, 0x01, 0x01, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00
    };
    // clang-format on
    keldatest::WriteFile("nowidth.wmf", bytes);
    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile("nowidth.wmf", PictureFormat::Metafile, picture), DecodeStatus::Ok);
    EXPECT_EQ(picture.width, 0u);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_EQ(keldalib::RecognizePicture("nowidth.wmf"), 0);
}

// A GIF whose logical screen has no width and whose image does not cover it (found by fuzzing):
// the screen's empty rows were painted through a null pointer.
TEST_F(StrangePictureTest, GifScreenOfNoWidthGivesAPictureWithoutPixels)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName("nowidth.gif", false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = { { 200, 150, 100 }, { 0, 0, 0 } };
    ColorMapObject* map = GifMakeMapObject(2, colours);
    ASSERT_NE(EGifPutScreenDesc(gif, 0, 5, 1, 0, map), GIF_ERROR);
    ASSERT_NE(EGifPutImageDesc(gif, 1, 1, 2, 2, false, nullptr), GIF_ERROR);
    GifPixelType line[2] = { 0, 0 };
    for (int y = 0; y < 2; ++y)
        ASSERT_NE(EGifPutLine(gif, line, 2), GIF_ERROR);
    GifFreeMapObject(map);
    ASSERT_NE(EGifCloseFile(gif, &error), GIF_ERROR);

    DecodedPicture picture;
    ASSERT_EQ(DecodePictureFile("nowidth.gif", PictureFormat::Gif, picture), DecodeStatus::Ok);
    EXPECT_EQ(picture.width, 0u);
    EXPECT_EQ(picture.height, 5u);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_EQ(keldalib::RecognizePicture("nowidth.gif"), 0);
}

// A metafile that keeps the renderer busy without taking memory (found by fuzzing: a rectangle
// tens of thousands of units across, drawn with a styled pen).
const std::vector<std::uint8_t>& BusyMetafile()
{
    // clang-format off
    static const std::vector<std::uint8_t> bytes = {
        0xd7, 0xcd, 0xc6, 0x9a, 0x00, 0x00, 0x1f, 0x00, 0xfa, 0xff, 0x27, 0x00, 0x14, 0x00, 0x13, 0x00,
        0x00, 0x00, 0x60, 0x00, 0x4d, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x38, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0b, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0c, 0x02, 0x14, 0x00, 0x28, 0x00, 0x08, 0x00, 0x00, 0x00,
        0xfa, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x2d, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xfc, 0x02, 0x00, 0x00, 0xc8, 0x96, 0x64, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2d, 0x01, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1b, 0x04,
        0x42, 0x6f, 0x6c, 0x64, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xf0, 0x01, 0x01, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00
    };
    // clang-format on
    return bytes;
}

// Such a metafile fails as damaged once the rendering child's time is up, instead of holding up
// the scan.
TEST_F(StrangePictureTest, MetafileThatKeepsTheRendererBusyFailsInTime)
{
    keldatest::WriteFile("busy.wmf", BusyMetafile());
    DecodedPicture picture;
    EXPECT_EQ(DecodePictureFile("busy.wmf", PictureFormat::Metafile, picture), DecodeStatus::Damaged);
}

// What a codec prints about damaged input in the helper program stays out of the program's console.
TEST(DecodeIsolated, TheHelperPrintsNothingOnTheConsole)
{
    DecodedPicture picture;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const DecodeStatus status = DecodePictureFile(
        (std::filesystem::path(TEST_DATA_DIR) / "bigframe.avif").c_str(), PictureFormat::Heif, picture);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, DecodeStatus::Damaged);
}

// A metafile that makes the renderer allocate without end (found by fuzzing: a placeable header
// with a bounding box of negative width and a styled pen) took gigabytes until the child was
// killed. Its memory is capped, so it fails as damaged well within its bound.
TEST_F(StrangePictureTest, MetafileThatMakesTheRendererAllocateWithoutEndFailsWithinItsBound)
{
    // clang-format off
    const std::vector<std::uint8_t> bytes = {
        0xd7, 0xcd, 0xc6, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x3e, 0x60, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x4d, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x38, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0b, 0x02, 0x00, 0x00,
        0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0c, 0x02, 0x14, 0x00, 0x28, 0x00, 0x08, 0x00, 0x00, 0x00,
        0xfa, 0x02, 0x4f, 0x62, 0x6c, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
        0x2d, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xfc, 0x02, 0x00, 0x00, 0xc8, 0x96, 0x64, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2c, 0xfb, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x1b, 0x04,
        0x14, 0x00, 0x3d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xf0, 0x01, 0x01, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00
    };
    // clang-format on
    keldatest::WriteFile("greedy.wmf", bytes);
    DecodedPicture picture;
    EXPECT_EQ(DecodePictureFile("greedy.wmf", PictureFormat::Metafile, picture), DecodeStatus::Damaged);
    rusage children {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    // 512 MB above what the child starts with; a sanitizer's shadow memory comes on top.
    EXPECT_LT(children.ru_maxrss, 1024L * 1024) << "peak resident memory of a renderer, in KB";
}
