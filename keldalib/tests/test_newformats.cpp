// The PNG, WebP, HEIF/AVIF and TIFF decoders over one real portrait written in each format by
// Debian's tools (tests/data/portrait, made by make_portrait_fixtures.sh), judged by the skin-tone
// count against the same pixels as a 24-bit bitmap, or against the JPEG for lossy formats.

#include "keldalib/bitmapreader.h"
#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"

#include "formatwriters.h"
#include "testutil.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

using namespace picture_decode;

namespace {

using Decoder = DecodeStatus (*)(const char*, PictureSink&, std::uint64_t);
using MemoryDecoder = DecodeStatus (*)(const std::uint8_t*, std::size_t, PictureSink&, std::uint64_t);

std::string Portrait(const char* name)
{
    return keldatest::DataFile((std::string("portrait/") + name).c_str()).string();
}

// Counts skin-tone and white pixels row by row in one reused row, the way the recognition
// judges a picture, and checks the decoders' promise: a size first, then each row once, each
// finished before the next is asked for.
class CountingSink final : public PictureSink
{
public:
    bool Begin(std::uint32_t w, std::uint32_t h) override
    {
        EXPECT_FALSE(begun) << "Begin twice";
        begun = true;
        width = w;
        height = h;
        row.assign(static_cast<std::size_t>(w) * 3 + 1, 0);
        done.assign(h, false);
        return true;
    }
    std::uint8_t* Row(std::uint32_t y) override
    {
        EXPECT_LT(y, height);
        EXPECT_FALSE(pending) << "row " << y << " asked for before row " << pendingRow << " was done";
        pending = true;
        pendingRow = y;
        std::fill(row.begin(), row.end(), 7);
        return row.data();
    }
    bool RowDone(std::uint32_t y) override
    {
        EXPECT_TRUE(pending && pendingRow == y) << "row " << y << " done without being asked for";
        EXPECT_FALSE(done.at(y)) << "row " << y << " twice";
        EXPECT_EQ(row.back(), 7) << "row " << y << " written past its end";
        pending = false;
        done.at(y) = true;
        skin += keldalib::CountSkinPixelsIn(row.data(), width);
        for (std::uint32_t x = 0; x < width; ++x)
            white += row[x * 3] == 255 && row[x * 3 + 1] == 255 && row[x * 3 + 2] == 255 ? 1 : 0;
        return true;
    }

    bool AllRowsDone() const { return begun && std::all_of(done.begin(), done.end(), [](bool d) { return d; }); }
    std::uint64_t Pixels() const { return static_cast<std::uint64_t>(width) * height; }
    // The share as the recognition gives it: the count divided by the hundredth of the pixels.
    std::uint64_t Percent() const { return Pixels() < 100 ? 0 : skin / (Pixels() / 100); }

    bool begun = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t skin = 0;
    std::uint64_t white = 0;
    std::vector<std::uint8_t> row;
    std::vector<bool> done;
    bool pending = false;
    std::uint32_t pendingRow = 0;
};

// Keeps the whole decoded picture.
class CollectingSink final : public PictureSink
{
public:
    bool Begin(std::uint32_t w, std::uint32_t h) override
    {
        picture.width = w;
        picture.height = h;
        picture.pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
        return true;
    }
    std::uint8_t* Row(std::uint32_t y) override
    {
        return picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * 3;
    }
    bool RowDone(std::uint32_t) override { return true; }

    DecodedPicture picture;
};

// Skin-tone pixels of a 24-bit bitmap, read by the library's own reader: among all its rows, or
// among its top `topRows` rows.
struct BitmapCount
{
    std::uint64_t skin = 0;
    std::uint64_t pixels = 0;
    std::uint64_t Percent() const { return skin / (pixels / 100); }
};

BitmapCount CountBitmap(const std::string& path, std::uint32_t topRows = 0)
{
    BitmapCount count;
    if (keldalib::ReadBitmap(path.c_str()) != keldalib::BitmapOutcome::BitmapRead) {
        ADD_FAILURE() << "cannot read " << path;
        return count;
    }
    const auto width = static_cast<std::size_t>(keldalib::LoadedHeader.Width());
    const auto height = static_cast<std::size_t>(keldalib::LoadedHeader.Height());
    // Bottom row first: the top rows are the last ones.
    const std::size_t rows = topRows == 0 ? height : topRows;
    count.pixels = width * rows;
    count.skin = keldalib::CountSkinPixelsIn(keldalib::PixelStore + (height - rows) * width * 3, width * rows);
    return count;
}

enum class Expect {
    SameAsBitmap, // lossless: exactly the reference bitmap's count
    SameShareAsBitmap, // converted colours (CMYK): the bitmap's share, the count within 1 %
    NearJpeg, // lossy: within 2 points of the JPEG's share
    TopHalfOfBitmap, // the bottom half transparent: the top half's count, the bottom white
    Clear, // fully transparent: all white, no skin
};

struct PortraitCase
{
    const char* file;
    Decoder decode;
    MemoryDecoder decodeMemory;
    Expect expect;
    const char* bitmap = "portrait.bmp";
};

const PortraitCase PortraitCases[] = {
    { "portrait.png", DecodePng, DecodePngMemory, Expect::SameAsBitmap },
    { "portrait-interlaced.png", DecodePng, DecodePngMemory, Expect::SameAsBitmap },
    { "portrait-16bit.png", DecodePng, DecodePngMemory, Expect::SameAsBitmap },
    { "portrait-palette.png", DecodePng, DecodePngMemory, Expect::SameAsBitmap, "portrait-palette.bmp" },
    { "portrait-halfclear.png", DecodePng, DecodePngMemory, Expect::TopHalfOfBitmap },
    { "portrait-clear.png", DecodePng, DecodePngMemory, Expect::Clear },
    { "portrait-lossless.webp", DecodeWebp, DecodeWebpMemory, Expect::SameAsBitmap },
    { "portrait-lossy.webp", DecodeWebp, DecodeWebpMemory, Expect::NearJpeg },
    { "portrait-halfclear.webp", DecodeWebp, DecodeWebpMemory, Expect::TopHalfOfBitmap },
    { "portrait-clear.webp", DecodeWebp, DecodeWebpMemory, Expect::Clear },
    // Its second frame is all skin tone.
    { "portrait-animated.webp", DecodeWebp, DecodeWebpMemory, Expect::SameAsBitmap },
    { "portrait.heic", DecodeHeif, DecodeHeifMemory, Expect::NearJpeg },
    { "portrait.avif", DecodeHeif, DecodeHeifMemory, Expect::NearJpeg },
    { "portrait.tif", DecodeTiff, DecodeTiffMemory, Expect::SameAsBitmap },
    { "portrait-tiled.tif", DecodeTiff, DecodeTiffMemory, Expect::SameAsBitmap },
    { "portrait-16bit.tif", DecodeTiff, DecodeTiffMemory, Expect::SameAsBitmap },
    { "portrait-palette.tif", DecodeTiff, DecodeTiffMemory, Expect::SameAsBitmap, "portrait-palette.bmp" },
    // Stored as CMYK by ImageMagick; libtiff's conversion back to RGB rounds a few pixels apart.
    { "portrait-cmyk.tif", DecodeTiff, DecodeTiffMemory, Expect::SameShareAsBitmap },
};

std::uint64_t JpegPercent()
{
    CountingSink sink;
    EXPECT_EQ(DecodeJpeg(Portrait("portrait.jpg").c_str(), sink), DecodeStatus::Ok);
    return sink.Percent();
}

void ExpectJudgedAsPromised(const PortraitCase& c, const CountingSink& sink)
{
    ASSERT_TRUE(sink.AllRowsDone());
    ASSERT_EQ(sink.width, 128u);
    ASSERT_EQ(sink.height, 128u);
    switch (c.expect) {
    case Expect::SameAsBitmap: {
        const BitmapCount bitmap = CountBitmap(Portrait(c.bitmap));
        EXPECT_EQ(sink.skin, bitmap.skin);
        EXPECT_EQ(sink.Percent(), bitmap.Percent());
        break;
    }
    case Expect::SameShareAsBitmap: {
        const BitmapCount bitmap = CountBitmap(Portrait(c.bitmap));
        EXPECT_NEAR(static_cast<double>(sink.skin), static_cast<double>(bitmap.skin), bitmap.skin / 100.0);
        EXPECT_EQ(sink.Percent(), bitmap.Percent());
        break;
    }
    case Expect::NearJpeg: {
        const std::uint64_t jpeg = JpegPercent();
        EXPECT_GT(jpeg, 10u) << "the portrait shows skin";
        EXPECT_NEAR(static_cast<double>(sink.Percent()), static_cast<double>(jpeg), 2.0);
        break;
    }
    case Expect::TopHalfOfBitmap: {
        const BitmapCount top = CountBitmap(Portrait(c.bitmap), 64);
        EXPECT_EQ(sink.skin, top.skin);
        EXPECT_GE(sink.white, 128u * 64);
        break;
    }
    case Expect::Clear:
        EXPECT_EQ(sink.skin, 0u);
        EXPECT_EQ(sink.white, sink.Pixels());
        EXPECT_EQ(sink.Percent(), 0u);
        break;
    }
}

class PortraitTest : public ::testing::TestWithParam<PortraitCase>
{
};

TEST_P(PortraitTest, FileIsJudgedLikeTheReference)
{
    const PortraitCase& c = GetParam();
    CountingSink sink;
    ASSERT_EQ(c.decode(Portrait(c.file).c_str(), sink, FullSize), DecodeStatus::Ok);
    ExpectJudgedAsPromised(c, sink);
}

TEST_P(PortraitTest, MemoryEntryGivesTheSamePixels)
{
    const PortraitCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = keldatest::ReadFile(Portrait(c.file));
    CollectingSink fromFile;
    CollectingSink fromMemory;
    ASSERT_EQ(c.decode(Portrait(c.file).c_str(), fromFile, FullSize), DecodeStatus::Ok);
    ASSERT_EQ(c.decodeMemory(bytes.data(), bytes.size(), fromMemory, FullSize), DecodeStatus::Ok);
    EXPECT_EQ(fromMemory.picture.pixels, fromFile.picture.pixels);
}

TEST_P(PortraitTest, ReducedIsEveryKthPixelOfEveryKthRowOrTheWholePictureWhenItFits)
{
    const PortraitCase& c = GetParam();
    CollectingSink full;
    ASSERT_EQ(c.decode(Portrait(c.file).c_str(), full, FullSize), DecodeStatus::Ok);
    // 128 x 128 into 1000 pixels: a step of 5 gives 26 x 26.
    CollectingSink reduced;
    ASSERT_EQ(c.decode(Portrait(c.file).c_str(), reduced, 1000), DecodeStatus::Ok);
    ASSERT_EQ(reduced.picture.width, 26u);
    ASSERT_EQ(reduced.picture.height, 26u);
    for (std::uint32_t y = 0; y < 26; ++y)
        for (std::uint32_t x = 0; x < 26; ++x)
            for (std::uint32_t i = 0; i < 3; ++i)
                ASSERT_EQ(reduced.picture.pixels[(y * 26 + x) * 3 + i], full.picture.pixels[(y * 5 * 128 + x * 5) * 3 + i])
                    << "pixel " << x << "," << y;
    CollectingSink fits;
    ASSERT_EQ(c.decode(Portrait(c.file).c_str(), fits, 128 * 128), DecodeStatus::Ok);
    EXPECT_EQ(fits.picture.pixels, full.picture.pixels);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PortraitTest, ::testing::ValuesIn(PortraitCases), [](const auto& info) {
    std::string name = info.param.file;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

TEST(DecodePictureFile, ShowsEveryNewFormat)
{
    const std::pair<const char*, PictureFormat> files[] = {
        { "portrait.png", PictureFormat::Png },
        { "portrait-lossy.webp", PictureFormat::Webp },
        { "portrait.heic", PictureFormat::Heif },
        { "portrait.avif", PictureFormat::Heif },
        { "portrait.tif", PictureFormat::Tiff },
    };
    for (const auto& [file, format] : files) {
        DecodedPicture picture;
        ASSERT_EQ(DecodePictureFile(Portrait(file).c_str(), format, picture), DecodeStatus::Ok) << file;
        EXPECT_EQ(picture.width, 128u) << file;
        EXPECT_EQ(picture.pixels.size(), 128u * 128 * 3) << file;
    }
    DecodedPicture picture;
    EXPECT_EQ(DecodePictureFile(Portrait("portrait.png").c_str(), PictureFormat::Tiff, picture), DecodeStatus::Damaged);
    EXPECT_TRUE(picture.pixels.empty());
}

// Damaged input of each format: cut short, garbage, garbage behind the format's own signature,
// another format's file; never a crash, always Damaged (CannotOpen for a missing file).
struct DamageCase
{
    const char* name;
    Decoder decode;
    MemoryDecoder decodeMemory;
    const char* goodFile;
    std::vector<std::uint8_t> signature;
};

class DamagedTest : public keldatest::InTempDir, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedTest, EveryDamageIsReportedAsDamaged)
{
    const DamageCase& c = GetParam();
    const std::vector<std::uint8_t> good = keldatest::ReadFile(Portrait(c.goodFile));
    std::mt19937 random(17);
    std::vector<std::uint8_t> garbage(4096);
    for (auto& byte : garbage)
        byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> signed_ = c.signature;
    signed_.insert(signed_.end(), garbage.begin(), garbage.end());

    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> inputs = {
        { "first half", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)) },
        { "three quarters", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4)) },
        { "first 40 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 40) },
        { "empty", {} },
        { "garbage", garbage },
        { "garbage behind the signature", signed_ },
        { "a JPEG", keldatest::ReadFile(Portrait("portrait.jpg")) },
    };
    for (const auto& [what, bytes] : inputs) {
        keldatest::WriteFile("damaged", bytes);
        CountingSink sink;
        EXPECT_EQ(c.decode("damaged", sink, FullSize), DecodeStatus::Damaged) << what;
        CountingSink reducedSink;
        EXPECT_EQ(c.decode("damaged", reducedSink, 1000), DecodeStatus::Damaged) << what << ", reduced";
        CountingSink memorySink;
        EXPECT_EQ(c.decodeMemory(bytes.data(), bytes.size(), memorySink, FullSize), DecodeStatus::Damaged)
            << what << ", from memory";
    }
    CountingSink sink;
    EXPECT_EQ(c.decode("missing", sink, FullSize), DecodeStatus::CannotOpen);
    EXPECT_EQ(c.decode(m_dir.c_str(), sink, FullSize), DecodeStatus::CannotOpen) << "a folder";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat,
    DamagedTest,
    ::testing::Values(
        DamageCase { "Png", DecodePng, DecodePngMemory, "portrait-interlaced.png", { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' } },
        DamageCase { "Webp", DecodeWebp, DecodeWebpMemory, "portrait-lossy.webp",
            { 'R', 'I', 'F', 'F', 0x04, 0x10, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0xf8, 0x0f, 0, 0 } },
        DamageCase { "WebpLossless", DecodeWebp, DecodeWebpMemory, "portrait-lossless.webp",
            { 'R', 'I', 'F', 'F', 0x04, 0x10, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0xf8, 0x0f, 0, 0, 0x2f } },
        DamageCase { "Heic", DecodeHeif, DecodeHeifMemory, "portrait.heic",
            { 0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c' } },
        DamageCase { "Avif", DecodeHeif, DecodeHeifMemory, "portrait.avif",
            { 0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'a', 'v', 'i', 'f' } },
        DamageCase { "Tiff", DecodeTiff, DecodeTiffMemory, "portrait.tif", { 'I', 'I', 42, 0, 8, 0, 0, 0 } },
        DamageCase { "TiffBigEndian", DecodeTiff, DecodeTiffMemory, "portrait-tiled.tif", { 'M', 'M', 0, 42, 0, 0, 0, 8 } }),
    [](const auto& info) { return std::string(info.param.name); });

// Partly transparent pixels are blended with white in proportion to their alpha.
class SmallPicture : public keldatest::InTempDir
{
};

TEST_F(SmallPicture, PartlyTransparentPixelsAreBlendedWithWhite)
{
    // Half transparent black is mid grey; a quarter opaque skin tone is no longer skin.
    const std::string path = "blend.png";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, 3, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::uint8_t row[] = { 0, 0, 0, 128, 200, 150, 100, 64, 200, 150, 100, 255 };
        png_write_row(png, row);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    CollectingSink sink;
    ASSERT_EQ(DecodePng(path.c_str(), sink), DecodeStatus::Ok);
    const std::vector<std::uint8_t>& p = sink.picture.pixels;
    // 255 * 127 / 255 + 0 = 127, rounded.
    EXPECT_EQ((std::vector<int> { p[0], p[1], p[2] }), (std::vector<int> { 127, 127, 127 }));
    // Blue 100 * 64 / 255 + 255 * 191 / 255 = 216, green 229, red 241.
    EXPECT_EQ((std::vector<int> { p[3], p[4], p[5] }), (std::vector<int> { 216, 229, 241 }));
    EXPECT_EQ((std::vector<int> { p[6], p[7], p[8] }), (std::vector<int> { 100, 150, 200 }));
}

// A TIFF is read in bands of whole strips (several small ones, or one large one), or a single
// strip beyond 16,777,216 pixels in parts, and rows land in their place whichever way up the file
// stores them.
struct TiffBandCase
{
    std::uint32_t rowsPerStrip;
    std::uint16_t orientation;
};

class TiffBandTest : public keldatest::InTempDir, public ::testing::WithParamInterface<TiffBandCase>
{
};

TEST_P(TiffBandTest, RowsLandInTheirPlace)
{
    // 17,640,000 pixels: above a band of 16,777,216, sampled with a step of 2. The first 2100
    // stored rows are skin tone, the rest blue.
    constexpr std::uint32_t side = 4200;
    TIFF* tiff = TIFFOpen("bands.tif", "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, GetParam().rowsPerStrip);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, GetParam().orientation);
    std::vector<std::uint8_t> row(side * 3);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            row[x * 3] = y < 2100 ? 200 : 60;
            row[x * 3 + 1] = y < 2100 ? 150 : 90;
            row[x * 3 + 2] = y < 2100 ? 100 : 200;
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);

    CollectingSink sink;
    ASSERT_EQ(DecodeTiff("bands.tif", sink, keldalib::PixelStoreCapacity), DecodeStatus::Ok);
    ASSERT_EQ(sink.picture.width, 2100u);
    ASSERT_EQ(sink.picture.height, 2100u);
    EXPECT_EQ(keldalib::CountSkinPixelsIn(sink.picture.pixels.data(), 2100u * 2100), 1050u * 2100);
    const bool upsideDown = GetParam().orientation == ORIENTATION_BOTLEFT;
    const auto skinAt = [&](std::uint32_t y) {
        const std::uint8_t* p = sink.picture.pixels.data() + static_cast<std::size_t>(y) * 2100 * 3;
        return keldalib::IsSkinTonePixel(p[0], p[1], p[2]);
    };
    for (const std::uint32_t y : { 0u, 1049u, 1050u, 2099u })
        EXPECT_EQ(skinAt(y), (y < 1050) != upsideDown) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Strips,
    TiffBandTest,
    ::testing::Values(TiffBandCase { 4200, ORIENTATION_TOPLEFT },
        TiffBandCase { 4200, ORIENTATION_BOTLEFT },
        TiffBandCase { 1000, ORIENTATION_BOTLEFT },
        TiffBandCase { 64, ORIENTATION_TOPLEFT }));

TEST_F(SmallPicture, MirroredTiffComesOutTheRightWayRound)
{
    TIFF* tiff = TIFFOpen("mirrored.tif", "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPRIGHT);
    std::uint8_t row[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    ASSERT_EQ(TIFFWriteScanline(tiff, row, 0, 0), 1);
    TIFFClose(tiff);
    CollectingSink sink;
    ASSERT_EQ(DecodeTiff("mirrored.tif", sink), DecodeStatus::Ok);
    EXPECT_EQ(sink.picture.pixels, (std::vector<std::uint8_t> { 9, 8, 7, 6, 5, 4, 3, 2, 1 }));
}

// Found by fuzzing: an AVIF file of 418 bytes announces 16 x 16 pixels but its AV1 bitstream a
// frame so large that the decoder took a gigabyte and some fifteen seconds before it failed.
// The child's memory is bound by the announced size, so it fails at once and small.
TEST(HeifChild, MemoryIsBoundByTheAnnouncedSize)
{
    const std::string path = keldatest::DataFile("bigframe.avif").string();
    // In a process of its own, so that its largest child is the decoding's.
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        CountingSink sink;
        const DecodeStatus status = DecodeHeif(path.c_str(), sink, FullSize);
        rusage usage {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        rusage own {};
        ::getrusage(RUSAGE_SELF, &own);
        // Kilobytes the child took beyond what it shared with this process, in units of 16 MB.
        const long grown = (usage.ru_maxrss - own.ru_maxrss) / (16 * 1024);
        ::_exit(status == DecodeStatus::Damaged ? static_cast<int>(std::clamp(grown, 0L, 100L)) : 255);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "not reported as damaged";
    EXPECT_LT(WEXITSTATUS(status) * 16, 300) << "the child took about " << WEXITSTATUS(status) * 16 << " MB";
}

// Found by fuzzing: a damaged HEIC file of 736 bytes on which libheif 1.15 fails an assertion of
// its own and aborts. Only the helper ends; the picture is damaged (106), as any other.
TEST(HeifChild, AnAbortOfTheDecoderIsADamagedPicture)
{
    const std::string path = keldatest::DataFile("assertion.heic").string();
    CountingSink sink;
    EXPECT_EQ(DecodeHeif(path.c_str(), sink, FullSize), DecodeStatus::Damaged);
}

// A 48-megapixel phone photo is judged over its whole area on a sample of at most the pixel
// store's size, decoded in the child process.
TEST(LargeHeic, IsJudgedOnAnEvenSampleOfItsWholeArea)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("keldalib-48mp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "photo.heic").string();
    constexpr std::uint32_t width = 8000;
    constexpr std::uint32_t height = 6000;
    // Skin tone on the left 3000 columns (37.5 %), blue elsewhere.
    std::string error;
    const bool written = keldatest::WritePicture(keldatest::WrittenFormat::Heic, path, width, height,
        [](std::uint32_t x, std::uint32_t, std::uint8_t rgb[3]) {
            rgb[0] = x < 3000 ? 200 : 60;
            rgb[1] = x < 3000 ? 150 : 90;
            rgb[2] = x < 3000 ? 100 : 200;
        },
        error);
    ASSERT_TRUE(written) << error;
    CountingSink sink;
    const DecodeStatus status = DecodeHeif(path.c_str(), sink, keldalib::PixelStoreCapacity);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, DecodeStatus::Ok);
    ASSERT_TRUE(sink.AllRowsDone());
    EXPECT_LE(sink.Pixels(), keldalib::PixelStoreCapacity);
    // A step of 2: 4000 x 3000.
    EXPECT_EQ(sink.width, 4000u);
    EXPECT_EQ(sink.height, 3000u);
    EXPECT_NEAR(static_cast<double>(sink.Percent()), 37.0, 1.0);
    CountingSink full;
    EXPECT_EQ(DecodeHeif("/nonexistent.heic", full), DecodeStatus::CannotOpen);
}

} // namespace
