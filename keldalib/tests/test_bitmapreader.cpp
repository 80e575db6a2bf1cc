#include "keldalib/bitmapreader.h"
#include "keldalib/skincount.h"

#include "testutil.h"

#include <fcntl.h>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace keldalib;
using namespace keldatest;

namespace {

// Reads a bitmap into the store, and counts it without the store as PICRECOGEX does: both ways
// must give the same outcome, pixel count and skin count.
BitmapOutcome ReadAndCount(const char* name)
{
    BitmapCount count;
    const BitmapOutcome counted = CountBitmapFile(name, count);
    const BitmapOutcome read = ReadBitmap(name);
    EXPECT_EQ(counted, read) << name;
    if (read == BitmapOutcome::BitmapRead && counted == read) {
        EXPECT_EQ(count.judgedPixels, JudgedPixelCount()) << name;
        EXPECT_EQ(count.skinPixels, CountSkinPixels()) << name;
    }
    return read;
}

class ReadBitmapTest : public InTempDir
{
protected:
    BitmapOutcome Read(const std::vector<std::uint8_t>& bytes)
    {
        WriteFile("picture.bmp", bytes);
        return ReadAndCount("picture.bmp");
    }
};

struct HeaderCase
{
    const char* name;
    std::uint16_t bitsPerPixel;
    std::uint32_t compression;
    BitmapOutcome expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadBitmapHeaderTest : public ReadBitmapTest, public ::testing::WithParamInterface<HeaderCase>
{
};

TEST_P(ReadBitmapHeaderTest, HeaderFieldsDecideTheOutcome)
{
    BitmapLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.bitsPerPixel = GetParam().bitsPerPixel;
    layout.compression = GetParam().compression;
    EXPECT_EQ(Read(MakeBitmap(layout, {})), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ReadBitmapHeaderTest,
    ::testing::Values(HeaderCase { "plain24", 24, 0, BitmapOutcome::BitmapRead },
        HeaderCase { "bits32", 32, 0, BitmapOutcome::BitmapNot24Bits },
        HeaderCase { "bits8", 8, 0, BitmapOutcome::BitmapNot24Bits },
        // bits per pixel is checked before compression
        HeaderCase { "bits8Rle", 8, 1, BitmapOutcome::BitmapNot24Bits },
        HeaderCase { "rle8", 24, 1, BitmapOutcome::BitmapCompressed },
        HeaderCase { "rle4", 24, 2, BitmapOutcome::BitmapCompressed },
        HeaderCase { "bitfields", 24, 3, BitmapOutcome::BitmapCompressed }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadBitmapTest, ShortAndMissingFiles)
{
    EXPECT_EQ(ReadAndCount("missing.bmp"), BitmapOutcome::BitmapNotFound);
    std::filesystem::create_directory("folder.bmp");
    EXPECT_EQ(ReadAndCount("folder.bmp"), BitmapOutcome::BitmapNotFound);

    EXPECT_EQ(Read(std::vector<std::uint8_t>(40, 0)), BitmapOutcome::BitmapTooShort);
    EXPECT_EQ(Read({}), BitmapOutcome::BitmapTooShort);

    // Cut inside the pixel rows: 3x2 picture, 12-byte rows, the last row's pixel bytes incomplete.
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(3, 2, SkinPixel);
    bytes.resize(54 + 12 + 8);
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapTooShort);
    // The last row's padding may be missing.
    bytes = MakeFlatBitmap(3, 2, SkinPixel);
    bytes.resize(54 + 12 + 9);
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
}

TEST_F(ReadBitmapTest, PixelOffsetPastTheEndIsTooShort)
{
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(1, 1, SkinPixel);
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    bytes[12] = 0xFF;
    bytes[13] = 0xFF;
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapTooShort);
}

TEST_F(ReadBitmapTest, HugeSizeInASmallFileIsTooShort)
{
    // Width x height far beyond the file (and beyond 32 bits) must not be trusted.
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(10, 10, SkinPixel);
    for (const std::uint32_t side : { 0x7FFFFFFFu, 0x10000u }) {
        for (int i = 0; i < 4; ++i) {
            bytes[18 + i] = static_cast<std::uint8_t>(side >> (8 * i));
            bytes[22 + i] = static_cast<std::uint8_t>(side >> (8 * i));
        }
        EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapTooShort) << side;
    }
    // A negative width reads no pixels, whatever the height.
    bytes[18] = bytes[19] = bytes[20] = bytes[21] = 0xFF;
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
    EXPECT_EQ(CountSkinPixels(), 0u);
}

TEST_F(ReadBitmapTest, SignatureIsNotChecked)
{
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(2, 2, SkinPixel);
    bytes[0] = 'X';
    bytes[1] = 'Y';
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
    EXPECT_EQ(CountSkinPixels(), 4u);
}

TEST_F(ReadBitmapTest, FifoCannotBeOpenedAsABitmap)
{
    ASSERT_EQ(::mkfifo("pipe.bmp", 0600), 0);
    EXPECT_EQ(ReadAndCount("pipe.bmp"), BitmapOutcome::BitmapCannotOpen);
}

TEST_F(ReadBitmapTest, UnreadableFileCannotBeOpened)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    WriteFile("locked.bmp", MakeFlatBitmap(1, 1, SkinPixel));
    ASSERT_EQ(::chmod("locked.bmp", 0), 0);
    EXPECT_EQ(ReadAndCount("locked.bmp"), BitmapOutcome::BitmapCannotOpen);
}

TEST_F(ReadBitmapTest, PaddingBytesAreSkipped)
{
    // 3 pixels wide: 9 pixel bytes and 3 padding bytes per row; skin-like padding must not count.
    BitmapLayout layout;
    layout.width = 3;
    layout.height = 4;
    layout.padByte = 150;
    const std::vector<Bgr> pixels = { SkinPixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        BluePixel,
        SkinPixel };
    ASSERT_EQ(Read(MakeBitmap(layout, pixels)), BitmapOutcome::BitmapRead);
    EXPECT_EQ(LoadedPixels, 12u);
    EXPECT_EQ(CountSkinPixels(), 2u);
    // Entries are consecutive without padding: the last skin pixel is entry 12.
    EXPECT_EQ(PixelStore[33], SkinPixel.blue);
    EXPECT_EQ(PixelStore[34], SkinPixel.green);
    EXPECT_EQ(PixelStore[35], SkinPixel.red);
}

// Counting without the store reads rows in blocks of a fixed size: rows wider than a block, a
// block boundary inside the rows, and a last row without its padding must all count alike.
TEST_F(ReadBitmapTest, CountingInBlocksMatchesTheStore)
{
    struct Size
    {
        std::int32_t width;
        std::int32_t height;
    };
    for (const Size size : { Size { 300001, 3 }, Size { 1023, 700 }, Size { 5, 1 } }) {
        BitmapLayout layout;
        layout.width = size.width;
        layout.height = size.height;
        layout.padByte = 150;
        std::vector<Bgr> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), BluePixel);
        for (std::size_t i = 0; i < pixels.size(); i += 3)
            pixels[i] = SkinPixel;
        std::vector<std::uint8_t> bytes = MakeBitmap(layout, pixels);
        // The last row's padding may be missing.
        const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
        bytes.resize(bytes.size() - ((rowBytes + 3) / 4 * 4 - rowBytes));
        SCOPED_TRACE(size.width);
        ASSERT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
        EXPECT_EQ(CountSkinPixels(), (pixels.size() + 2) / 3);
        // A byte fewer ends inside the last pixel.
        bytes.pop_back();
        EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapTooShort);
    }
}

TEST_F(ReadBitmapTest, PixelsAreReadFromTheOffsetInTheHeader)
{
    // A colour table or larger information header puts the pixels after byte 54; those bytes
    // look like skin pixels and must be skipped.
    BitmapLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.extraBeforePixels = 30;
    std::vector<std::uint8_t> bytes = MakeBitmap(layout, { BluePixel, BluePixel, BluePixel, SkinPixel });
    for (std::size_t i = 54; i < 84; i += 3) {
        bytes[i] = SkinPixel.blue;
        bytes[i + 1] = SkinPixel.green;
        bytes[i + 2] = SkinPixel.red;
    }
    ASSERT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
    EXPECT_EQ(CountSkinPixels(), 1u);
}

TEST_F(ReadBitmapTest, NonPositiveSizeReadsNoPixels)
{
    ASSERT_EQ(Read(MakeFlatBitmap(4, 4, SkinPixel)), BitmapOutcome::BitmapRead);
    ASSERT_EQ(CountSkinPixels(), 16u);
    // Top-down bitmap: negative height.
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(4, 4, SkinPixel);
    bytes[22] = 0xFC;
    bytes[23] = bytes[24] = bytes[25] = 0xFF;
    ASSERT_EQ(Read(bytes), BitmapOutcome::BitmapRead);
    EXPECT_EQ(LoadedHeader.Height(), -4);
    EXPECT_EQ(CountSkinPixels(), 0u);
}

TEST_F(ReadBitmapTest, PictureLargerThanTheStoreIsSampledOverItsWholeArea)
{
    // 4099 x 4099 = 16,801,801 pixels, rows padded by 3 bytes: one pixel more than fits in each
    // direction, so every second pixel of every second row is read, 2050 x 2050 of them, from the
    // first pixel of the first row to the last pixel of the last row. The sampled pixels carry
    // their sample column and row in blue and green; every other pixel is skin tone.
    constexpr std::int32_t side = 4099;
    constexpr std::size_t sampled = 2050;
    BitmapLayout layout;
    layout.width = side;
    layout.height = side;
    std::vector<Bgr> pixels(static_cast<std::size_t>(side) * side, SkinPixel);
    for (std::size_t row = 0; row < sampled; ++row)
        for (std::size_t column = 0; column < sampled; ++column)
            pixels[row * 2 * side + column * 2]
                = { static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), 7 };
    ASSERT_EQ(Read(MakeBitmap(layout, pixels)), BitmapOutcome::BitmapRead);
    pixels = {};
    EXPECT_EQ(LoadedSampleStep, 2u);
    ASSERT_EQ(LoadedPixels, sampled * sampled);
    EXPECT_EQ(CountSkinPixels(), 0u);
    std::size_t misplaced = 0;
    for (std::size_t i = 0; i < sampled * sampled; ++i) {
        const std::uint8_t* p = PixelStore + i * 3;
        misplaced += p[0] != static_cast<std::uint8_t>(i % sampled) || p[1] != static_cast<std::uint8_t>(i / sampled)
            || p[2] != 7;
    }
    EXPECT_EQ(misplaced, 0u);
    // The header stays the file's own; the share is taken of the sample.
    EXPECT_EQ(LoadedHeader.PixelCount(), side * side);
    EXPECT_EQ(JudgedPixelCount(), static_cast<std::int32_t>(sampled * sampled));
}

TEST_F(ReadBitmapTest, SampledPictureMustStillHoldAllItsRows)
{
    std::vector<std::uint8_t> bytes = MakeFlatBitmap(4099, 4099, SkinPixel);
    bytes.resize(bytes.size() - 4099 * 3); // the last row, which no sample reads, is missing
    EXPECT_EQ(Read(bytes), BitmapOutcome::BitmapTooShort);
}

struct SkinCase
{
    const char* name;
    Bgr pixel;
    bool skin;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SkinCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinBoxTest : public ReadBitmapTest, public ::testing::WithParamInterface<SkinCase>
{
};

TEST_P(SkinBoxTest, PixelIsJudgedByTheStrictBox)
{
    ASSERT_EQ(Read(MakeFlatBitmap(1, 1, GetParam().pixel)), BitmapOutcome::BitmapRead);
    EXPECT_EQ(CountSkinPixels(), GetParam().skin ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Bounds,
    SkinBoxTest,
    ::testing::Values(SkinCase { "lowestInside", { 51, 101, 151 }, true },
        SkinCase { "highestInside", { 169, 199, 241 }, true },
        SkinCase { "blue50", { 50, 150, 200 }, false },
        SkinCase { "blue170", { 170, 150, 200 }, false },
        SkinCase { "green100", { 100, 100, 200 }, false },
        SkinCase { "green200", { 100, 200, 200 }, false },
        SkinCase { "red150", { 100, 150, 150 }, false },
        SkinCase { "red242", { 100, 150, 242 }, false },
        SkinCase { "bgrOrder", { 100, 150, 200 }, true },
        SkinCase { "rgbOrder", { 200, 150, 100 }, false },
        SkinCase { "grey160", { 160, 160, 160 }, true },
        SkinCase { "black", { 0, 0, 0 }, false },
        SkinCase { "white", { 255, 255, 255 }, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountSkinPixelsIn, BlockCountMatchesPixelByPixelJudgement)
{
    // Values cluster around the box edges so every channel bound is crossed often.
    std::mt19937 random(42);
    const std::uint8_t edges[]
        = { 49, 50, 51, 99, 100, 101, 149, 150, 151, 169, 170, 171, 199, 200, 201, 241, 242, 243 };
    std::vector<std::uint8_t> bytes(3 * 1000);
    for (auto& b : bytes)
        b = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : edges[random() % std::size(edges)];
    for (std::size_t pixels : { 0u, 1u, 15u, 16u, 17u, 47u, 48u, 999u, 1000u }) {
        std::size_t expected = 0;
        for (std::size_t i = 0; i < pixels; ++i)
            expected += IsSkinTonePixel(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]) ? 1 : 0;
        EXPECT_EQ(CountSkinPixelsIn(bytes.data(), pixels), expected) << pixels << " pixels";
    }
}

} // namespace
