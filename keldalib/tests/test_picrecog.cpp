#include "keldalib/bitmapreader.h"
#include "keldalib/conversions.h"
#include "keldalib/keldalib.h"
#include "keldalib/picrecog.h"

#include "testutil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <jpeglib.h>
#include <ostream>

using namespace keldalib;
using namespace keldatest;
namespace fs = std::filesystem;

namespace {

class PicrecogTest : public InTempDir
{
protected:
    // PICRECOG's result. PICRECOGEX, judging in memory, must give the same for every picture;
    // it runs first, so what PICRECOG leaves on disk is PICRECOG's alone.
    static RecognitionResult Judge(const fs::path& path)
    {
        const RecognitionResult inMemory = JudgePicture(path.c_str(), AllFormats);
        const RecognitionResult result = RecognizePicture(path.c_str());
        EXPECT_EQ(inMemory, result) << path << ": PICRECOGEX and PICRECOG disagree";
        return result;
    }
    static constexpr PictureFormats AllFormats = ~PictureFormats { 0 };

    // Copies a fixture into the test folder under a new name, optionally cut to `keep` bytes.
    static fs::path Fixture(const char* fixture, const char* name, std::size_t keep = SIZE_MAX)
    {
        std::vector<std::uint8_t> bytes = ReadFile(DataFile(fixture));
        if (keep < bytes.size())
            bytes.resize(keep);
        WriteFile(name, bytes);
        return name;
    }

    static bool TemporaryBitmapExists() { return fs::exists(fs::symlink_status(TemporaryBitmap)); }
};

struct NameCase
{
    const char* name;
    const char* file; // created with bitmap content when `create` is set
    bool create;
    RecognitionResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogNameTest : public PicrecogTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(PicrecogNameTest, ExistenceThenExtension)
{
    const NameCase& c = GetParam();
    fs::create_directories("dir.bmp");
    if (c.create)
        WriteFile(c.file, MakeFlatBitmap(10, 10, SkinPixel));
    EXPECT_EQ(Judge(c.file), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogNameTest,
    ::testing::Values(NameCase { "missingUnsupported", "nothing.xyz", false, RecogFileNotFound },
        NameCase { "missingBitmap", "nothing.bmp", false, RecogFileNotFound },
        NameCase { "folderIsNoFile", "dir.bmp", false, RecogFileNotFound },
        NameCase { "lowerBmp", "a.bmp", true, 100 },
        NameCase { "upperBmp", "a.BMP", true, 100 },
        NameCase { "lastDotWins", "a.bmp.txt", true, RecogUnsupportedExtension },
        NameCase { "noExtension", "picture", true, RecogUnsupportedExtension },
        NameCase { "trailingDot", "picture.", true, RecogUnsupportedExtension },
        NameCase { "dotInFolderPart", "dir.bmp/picture", true, RecogUnsupportedExtension },
        NameCase { "colonAfterDot", "a.bmp:x", true, RecogUnsupportedExtension },
        // a bitmap named .jpg is handed to the JPEG decoder and fails there
        NameCase { "bitmapAsJpeg", "a.JPG", true, RecogNotConverted },
        NameCase { "bitmapAsJpegLong", "a.jpeg", true, RecogNotConverted },
        NameCase { "bitmapAsGif", "a.Gif", true, RecogNotConverted },
        NameCase { "bitmapAsWmf", "a.wmf", true, RecogNotConverted }),
    [](const auto& info) { return std::string(info.param.name); });

struct HeaderCodeCase
{
    const char* name;
    std::uint16_t bitsPerPixel;
    std::uint32_t compression;
    std::size_t keep; // bytes kept of the file
    RecognitionResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HeaderCodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogHeaderTest : public PicrecogTest, public ::testing::WithParamInterface<HeaderCodeCase>
{
};

TEST_P(PicrecogHeaderTest, HeaderProblemsGiveTheirCodes)
{
    const HeaderCodeCase& c = GetParam();
    BitmapLayout layout;
    layout.width = 10;
    layout.height = 10;
    layout.bitsPerPixel = c.bitsPerPixel;
    layout.compression = c.compression;
    std::vector<std::uint8_t> bytes = MakeBitmap(layout, std::vector<Bgr>(100, SkinPixel));
    bytes.resize(std::min(bytes.size(), c.keep));
    WriteFile("picture.bmp", bytes);
    EXPECT_EQ(Judge("picture.bmp"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogHeaderTest,
    ::testing::Values(HeaderCodeCase { "bits32", 32, 0, SIZE_MAX, RecogNot24Bits },
        HeaderCodeCase { "bits8", 8, 0, SIZE_MAX, RecogNot24Bits },
        HeaderCodeCase { "compressed", 24, 1, SIZE_MAX, RecogCompressed },
        HeaderCodeCase { "bitfields", 24, 3, SIZE_MAX, RecogCompressed },
        HeaderCodeCase { "fortyBytes", 24, 0, 40, RecogTooShort },
        HeaderCodeCase { "cutInRows", 24, 0, 54 + 200, RecogTooShort }),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase
{
    const char* name;
    std::int32_t width;
    std::int32_t height;
    RecognitionResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogSizeTest : public PicrecogTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(PicrecogSizeTest, AllSkinPictureOfThisSize)
{
    WriteFile("skin.bmp", MakeFlatBitmap(GetParam().width, GetParam().height, SkinPixel));
    EXPECT_EQ(Judge("skin.bmp"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogSizeTest,
    ::testing::Values(SizeCase { "onePixel", 1, 1, 0 },
        SizeCase { "ninetyNinePixels", 9, 11, 0 },
        SizeCase { "tenByTen", 10, 10, 100 },
        SizeCase { "tenByFifteen", 10, 15, 150 },
        SizeCase { "thirtyThreeSquare", 33, 33, 108 },
        SizeCase { "tenThousand", 100, 100, 100 },
        SizeCase { "large", 640, 480, 100 },
        SizeCase { "zeroWidth", 0, 10, 0 },
        SizeCase { "topDown", 10, -10, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PicrecogTest, ShareIsCountDividedByHundredthOfPixels)
{
    // 20 x 10 = 200 pixels, 73 of them skin: 73 div 2 = 36.
    std::vector<Bgr> pixels(200, BluePixel);
    std::fill_n(pixels.begin(), 73, SkinPixel);
    BitmapLayout layout;
    layout.width = 20;
    layout.height = 10;
    WriteFile("mixed.bmp", MakeBitmap(layout, pixels));
    EXPECT_EQ(Judge("mixed.bmp"), 36);
}

TEST_F(PicrecogTest, LongPathIsReadWhole)
{
    // A bitmap whose path has more than 255 characters is still found and judged.
    const std::string folder(200, 'f');
    fs::create_directory(folder);
    const std::string longName = folder + "/" + std::string(60, 'n') + ".bmp";
    WriteFile(longName, MakeFlatBitmap(10, 10, SkinPixel));
    EXPECT_EQ(Judge(longName), 100);
}

TEST_F(PicrecogTest, JpegHoldingABitmapHeaderInBmpFileIsReadAsBitmap)
{
    // A JPEG file named .bmp goes to the bitmap reader, which judges its bytes at offsets 28 and 30.
    Fixture("colour.jpg", "photo.bmp");
    const RecognitionResult result = Judge("photo.bmp");
    EXPECT_TRUE(result == RecogNot24Bits || result == RecogCompressed || result == RecogTooShort) << int(result);
}

struct ConvertedCase
{
    const char* name;
    const char* fixture;
    const char* as;
    RecognitionResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConvertedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogConvertedTest : public PicrecogTest, public ::testing::WithParamInterface<ConvertedCase>
{
};

TEST_P(PicrecogConvertedTest, ConvertedPictureIsJudgedAndItsBitmapDeleted)
{
    Fixture(GetParam().fixture, GetParam().as);
    EXPECT_EQ(Judge(GetParam().as), GetParam().expected);
    EXPECT_FALSE(TemporaryBitmapExists());
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogConvertedTest,
    ::testing::Values(
        // left half skin tone, right half blue
        ConvertedCase { "colourJpeg", "colour.jpg", "colour.jpg", 50 },
        ConvertedCase { "upperCaseJpeg", "colour.jpg", "COLOUR.JPEG", 50 },
        // grey 160 (skin tone in all three channels) on the left, grey 40 on the right
        ConvertedCase { "greyJpeg", "grey.jpg", "grey.jpg", 50 },
        // 10x10 skin frame on a 20x10 screen; the rest stays white
        ConvertedCase { "gifFrameSmallerThanScreen", "smallframe.gif", "smallframe.gif", 50 },
        // first frame skin tone, second blue: only the first counts
        ConvertedCase { "animatedGif", "animated.gif", "animated.gif", 100 },
        // 40x20 metafile, a skin-tone rectangle over the left half on white; the
        // renderer fills the rectangle's right edge too: 21 x 20 of 800 pixels
        ConvertedCase { "metafile", "halfskin.wmf", "halfskin.wmf", 52 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PicrecogTest, FailedConversionLeavesAnEarlierTemporaryBitmap)
{
    WriteFile(TemporaryBitmap, { 'o', 'l', 'd' });
    Fixture("colour.jpg", "cut.jpg", 300);
    EXPECT_EQ(Judge("cut.jpg"), RecogNotConverted);
    EXPECT_EQ(ReadFile(TemporaryBitmap), (std::vector<std::uint8_t> { 'o', 'l', 'd' }));
    // The next successful conversion replaces it and deletes it.
    Fixture("colour.jpg", "whole.jpg");
    EXPECT_EQ(Judge("whole.jpg"), 50);
    EXPECT_FALSE(TemporaryBitmapExists());
}

TEST_F(PicrecogTest, TemporaryBitmapIsNeverWrittenThroughALink)
{
    WriteFile("victim.txt", { 'k', 'e', 'e', 'p' });
    fs::create_symlink("victim.txt", TemporaryBitmap);
    Fixture("colour.jpg", "colour.jpg");
    EXPECT_EQ(Judge("colour.jpg"), 50);
    EXPECT_EQ(ReadFile("victim.txt"), (std::vector<std::uint8_t> { 'k', 'e', 'e', 'p' }));
    EXPECT_FALSE(TemporaryBitmapExists());
}

// PICRECOG needs a place for its temporary bitmap; PICRECOGEX judges the picture without one.
TEST_F(PicrecogTest, UnwritableFolderFailsTheConversionButNotTheJudgementInMemory)
{
    // A current directory that has been removed takes no new files, even for root.
    const fs::path input = fs::absolute(Fixture("colour.jpg", "colour.jpg"));
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(m_dir / "gone");
    EXPECT_EQ(RecognizePicture(input.c_str()), RecogNotConverted);
    EXPECT_EQ(JudgePicture(input.c_str(), 0), 50);
    fs::current_path(m_dir);
}

TEST_F(PicrecogTest, InputThatCannotBeOpenedGives102)
{
    // A FIFO exists but is no readable picture file; root cannot get past this either.
    for (const char* name : { "pipe.jpg", "pipe.gif", "pipe.wmf", "pipe.bmp" }) {
        ASSERT_EQ(::mkfifo(name, 0600), 0);
        EXPECT_EQ(Judge(name), RecogCannotOpen) << name;
    }
    EXPECT_FALSE(TemporaryBitmapExists());
}

struct DamagedCase
{
    const char* name;
    const char* fixture;
    const char* as;
    std::size_t keep;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogDamagedTest : public PicrecogTest, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(PicrecogDamagedTest, DamagedPictureIsNotConverted)
{
    Fixture(GetParam().fixture, GetParam().as, GetParam().keep);
    EXPECT_EQ(Judge(GetParam().as), RecogNotConverted);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogDamagedTest,
    ::testing::Values(DamagedCase { "emptyJpeg", "colour.jpg", "a.jpg", 0 },
        DamagedCase { "jpegHeaderOnly", "colour.jpg", "a.jpg", 20 },
        DamagedCase { "jpegCutInData", "colour.jpg", "a.jpg", 400 },
        DamagedCase { "emptyGif", "smallframe.gif", "a.gif", 0 },
        DamagedCase { "gifScreenOnly", "smallframe.gif", "a.gif", 13 },
        DamagedCase { "gifCutInImage", "smallframe.gif", "a.gif", 800 },
        DamagedCase { "emptyWmf", "halfskin.wmf", "a.wmf", 0 },
        DamagedCase { "wmfHeaderOnly", "halfskin.wmf", "a.wmf", 30 },
        DamagedCase { "jpegAsWmf", "colour.jpg", "a.wmf", SIZE_MAX },
        DamagedCase { "gifAsJpeg", "animated.gif", "a.jpg", SIZE_MAX }),
    [](const auto& info) { return std::string(info.param.name); });

// Offset of the frame header's height field in a baseline JPEG.
std::size_t JpegSizeOffset(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
            return i + 5;
    }
    return 0;
}

TEST_F(PicrecogTest, TinyFilesClaimingHugePicturesFailFast)
{
    std::vector<std::uint8_t> jpeg = ReadFile(DataFile("colour.jpg"));
    const std::size_t at = JpegSizeOffset(jpeg);
    ASSERT_NE(at, 0u);
    // 65535 x 65535: refused before decoding.
    jpeg[at] = jpeg[at + 1] = jpeg[at + 2] = jpeg[at + 3] = 0xFF;
    WriteFile("huge.jpg", jpeg);
    EXPECT_EQ(Judge("huge.jpg"), RecogNotConverted);
    // 32769 x 32768, just past the gigapixel that reduced decoding accepts: refused as well.
    jpeg[at] = 0x80;
    jpeg[at + 1] = 0x00;
    jpeg[at + 2] = 0x80;
    jpeg[at + 3] = 0x01;
    WriteFile("past.jpg", jpeg);
    EXPECT_EQ(ConvertJpegToBitmap("past.jpg", "past.bmp"), ConversionResult::Failed);
    EXPECT_FALSE(fs::exists("past.bmp"));
    // 8000 x 8000 is allowed, but the data ends after a few rows.
    jpeg[at] = jpeg[at + 2] = 0x1F;
    jpeg[at + 1] = jpeg[at + 3] = 0x40;
    WriteFile("big.jpg", jpeg);
    EXPECT_EQ(Judge("big.jpg"), RecogNotConverted);

    std::vector<std::uint8_t> gif = ReadFile(DataFile("smallframe.gif"));
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF; // logical screen 65535 x 65535
    WriteFile("huge.gif", gif);
    EXPECT_EQ(Judge("huge.gif"), RecogNotConverted);
    EXPECT_FALSE(TemporaryBitmapExists());
}

TEST_F(PicrecogTest, GifFrameOutsideTheScreenIsCut)
{
    std::vector<std::uint8_t> gif = ReadFile(DataFile("smallframe.gif"));
    // The image descriptor follows the 13-byte screen descriptor and the 768-byte global colour table.
    const std::size_t descriptor = 13 + 768;
    ASSERT_EQ(gif[descriptor], 0x2C);
    gif[descriptor + 1] = 15; // left 15: only 5 of the 10 columns lie on the 20-wide screen
    WriteFile("shifted.gif", gif);
    EXPECT_EQ(Judge("shifted.gif"), 25);
}

TEST_F(PicrecogTest, GifImageCoveringASmallerScreenIsThePicture)
{
    std::vector<std::uint8_t> gif = ReadFile(DataFile("smallframe.gif"));
    gif[6] = 4; // logical screen 4 x 4, smaller than the 10 x 10 image
    gif[7] = 0;
    gif[8] = 4;
    gif[9] = 0;
    const std::size_t descriptor = 13 + 768;
    gif[descriptor + 1] = 0; // image at the top-left corner
    WriteFile("covering.gif", gif);
    ASSERT_EQ(ConvertGifToBitmap("covering.gif", "covering.bmp"), ConversionResult::BitmapWritten);
    EXPECT_EQ(LoadedHeader.Width(), 10);
    EXPECT_EQ(LoadedHeader.Height(), 10);
    EXPECT_EQ(Judge("covering.gif"), 100);
}

} // namespace

namespace {

struct Snapshot
{
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> pixels;
};

Snapshot TakeSnapshot()
{
    return { std::vector<std::uint8_t>(LoadedHeader.bytes, LoadedHeader.bytes + BitmapHeaderSize),
        std::vector<std::uint8_t>(PixelStore, PixelStore + LoadedPixels * 3) };
}

// What a conversion leaves in memory must be exactly what reading its file back gives.
void ExpectFileMatchesMemory(const char* output, std::int64_t width, std::int64_t height)
{
    const Snapshot converted = TakeSnapshot();
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(fs::file_size(output), 54 + stride * static_cast<std::uint64_t>(height));
    ASSERT_EQ(ReadBitmap(output), BitmapOutcome::BitmapRead);
    const Snapshot reread = TakeSnapshot();
    EXPECT_EQ(converted.header, reread.header);
    EXPECT_EQ(converted.pixels.size(), reread.pixels.size());
    EXPECT_TRUE(converted.pixels == reread.pixels);
}

TEST_F(PicrecogTest, ConvertedBitmapFileHoldsWhatWasJudged)
{
    // 10 pixels wide: 30 pixel bytes and 2 padding bytes per row.
    ASSERT_EQ(ConvertGifToBitmap(DataFile("animated.gif").c_str(), "gif.bmp"), ConversionResult::BitmapWritten);
    ExpectFileMatchesMemory("gif.bmp", 10, 10);
    const std::vector<std::uint8_t> file = ReadFile("gif.bmp");
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[54 + 30], 0); // padding
    EXPECT_EQ(file[54 + 31], 0);
    ASSERT_EQ(ConvertJpegToBitmap(DataFile("colour.jpg").c_str(), "jpeg.bmp"), ConversionResult::BitmapWritten);
    ExpectFileMatchesMemory("jpeg.bmp", 20, 10);
    ASSERT_EQ(ConvertMetafileToBitmap(DataFile("halfskin.wmf").c_str(), "wmf.bmp"), ConversionResult::BitmapWritten);
    ExpectFileMatchesMemory("wmf.bmp", 40, 20);
}

void WriteTwoToneJpeg(const char* path, int width, int height)
{
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> skin;
    std::vector<JSAMPLE> blue;
    for (int x = 0; x < width; ++x) {
        skin.insert(skin.end(), { 200, 150, 100 });
        blue.insert(blue.end(), { 100, 150, 200 });
    }
    for (int y = 0; y < height; ++y) {
        // Top rows skin tone, the last 100 rows blue.
        JSAMPROW row = y < height - 100 ? skin.data() : blue.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

TEST_F(PicrecogTest, ConvertedBitmapWrittenInBlocksHoldsWhatWasJudged)
{
    // Taller pictures are written in blocks of rows while they decode: with and without row
    // padding, and with a last block shorter than the others.
    WriteTwoToneJpeg("padded.jpg", 301, 175);
    ASSERT_EQ(ConvertJpegToBitmap("padded.jpg", "padded.bmp"), ConversionResult::BitmapWritten);
    ExpectFileMatchesMemory("padded.bmp", 301, 175);
    WriteTwoToneJpeg("unpadded.jpg", 320, 170);
    ASSERT_EQ(ConvertJpegToBitmap("unpadded.jpg", "unpadded.bmp"), ConversionResult::BitmapWritten);
    ExpectFileMatchesMemory("unpadded.bmp", 320, 170);
}

TEST_F(PicrecogTest, PictureLargerThanTheStoreIsWrittenAsTheSampleThatWasJudged)
{
    // 4099 x 4100 = 16,805,900 pixels does not fit; libjpeg decodes it at 7/8, 3587 x 3588, which
    // does, with padded rows. The temporary bitmap holds exactly that picture.
    WriteTwoToneJpeg("large.jpg", 4099, 4100);
    ASSERT_EQ(ConvertJpegToBitmap("large.jpg", "large.bmp"), ConversionResult::BitmapWritten);
    EXPECT_EQ(LoadedHeader.Width(), 3587);
    EXPECT_EQ(LoadedHeader.Height(), 3588);
    EXPECT_EQ(LoadedPixels, 3587u * 3588u);
    ExpectFileMatchesMemory("large.bmp", 3587, 3588);

    // 4000 of the 4100 rows are skin tone, 97.6 per cent, whatever the resolution judged.
    EXPECT_EQ(Judge("large.jpg"), 97);
    EXPECT_FALSE(TemporaryBitmapExists());
}

struct ReducedCase
{
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t eighths; // libjpeg's scale
};

void PrintTo(const ReducedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PicrecogReducedJpegTest : public PicrecogTest, public ::testing::WithParamInterface<ReducedCase>
{
};

TEST_P(PicrecogReducedJpegTest, LargestScaleThatFitsIsUsed)
{
    // The header's size is all that decides the scale; the rows are not needed for that, so the
    // test writes a small picture and gives it a larger size in its frame header. The data then
    // ends early and the conversion fails, but only after the sink was told the size.
    const ReducedCase& c = GetParam();
    const std::uint64_t width = (std::uint64_t { c.width } * c.eighths + 7) / 8;
    const std::uint64_t height = (std::uint64_t { c.height } * c.eighths + 7) / 8;
    EXPECT_LE(width * height, PixelStoreCapacity);
    if (c.eighths < 8) {
        const std::uint64_t larger = ((std::uint64_t { c.width } * (c.eighths + 1) + 7) / 8)
            * ((std::uint64_t { c.height } * (c.eighths + 1) + 7) / 8);
        EXPECT_GT(larger, PixelStoreCapacity);
    }
    std::vector<std::uint8_t> jpeg = ReadFile(DataFile("colour.jpg"));
    const std::size_t at = JpegSizeOffset(jpeg);
    ASSERT_NE(at, 0u);
    jpeg[at] = static_cast<std::uint8_t>(c.height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(c.height);
    jpeg[at + 2] = static_cast<std::uint8_t>(c.width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(c.width);
    WriteFile("claimed.jpg", jpeg);
    EXPECT_EQ(ConvertJpegToBitmap("claimed.jpg", "claimed.bmp"), ConversionResult::Failed);
    EXPECT_EQ(LoadedHeader.Width(), static_cast<std::int32_t>(width));
    EXPECT_EQ(LoadedHeader.Height(), static_cast<std::int32_t>(height));
}

INSTANTIATE_TEST_SUITE_P(Cases,
    PicrecogReducedJpegTest,
    ::testing::Values(ReducedCase { "fits", 4096, 4096, 8 },
        ReducedCase { "twentyMegapixels", 5000, 4000, 7 },
        ReducedCase { "fiftyMegapixels", 8160, 6120, 4 },
        ReducedCase { "hundredEightMegapixels", 12000, 9000, 3 },
        ReducedCase { "twoHundredMegapixels", 16320, 12240, 2 },
        ReducedCase { "gigapixel", 32768, 32768, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct FormatCase
{
    const char* file; // in the portrait fixtures
    const char* reference; // the picture of the same pixels PICRECOG judges
    int tolerance; // points the result may differ by (lossy formats)
    PictureFormats flag;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.file;
}

class PicrecogexFormatTest : public InTempDir, public ::testing::WithParamInterface<FormatCase>
{
};

// One real portrait in every format: lossless ones give exactly what its bitmap gives, lossy ones
// what its JPEG gives within two points; a format not asked for gives 107, as in PICRECOG.
TEST_P(PicrecogexFormatTest, PortraitIsJudgedLikeItsBitmapOrJpeg)
{
    const FormatCase& c = GetParam();
    const fs::path portrait = fs::path(TEST_DATA_DIR) / "portrait";
    const fs::path file = portrait / c.file;
    const RecognitionResult expected = RecognizePicture((portrait / c.reference).c_str());
    ASSERT_TRUE(IsSuspiciousResult(expected)) << int(expected);
    const RecognitionResult result = JudgePicture(file.c_str(), c.flag);
    EXPECT_LE(std::abs(int(result) - int(expected)), c.tolerance) << int(result) << " against " << int(expected);
    EXPECT_EQ(JudgePicture(file.c_str(), ~PictureFormats { 0 } & ~c.flag), RecogUnsupportedExtension);
    EXPECT_EQ(RecognizePicture(file.c_str()), RecogUnsupportedExtension);
    // Letter case does not matter, and a cut file gives 106 without a crash.
    std::vector<std::uint8_t> bytes = ReadFile(file);
    std::string upper = file.filename().string();
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    WriteFile(upper, bytes);
    EXPECT_EQ(JudgePicture(upper.c_str(), c.flag), result);
    bytes.resize(bytes.size() / 2);
    WriteFile("cut" + file.extension().string(), bytes);
    EXPECT_EQ(JudgePicture(("cut" + file.extension().string()).c_str(), c.flag), RecogNotConverted);
}

INSTANTIATE_TEST_SUITE_P(Formats,
    PicrecogexFormatTest,
    ::testing::Values(FormatCase { "portrait.png", "portrait.bmp", 0, KeldaFormatPng },
        FormatCase { "portrait-interlaced.png", "portrait.bmp", 0, KeldaFormatPng },
        FormatCase { "portrait-16bit.png", "portrait.bmp", 0, KeldaFormatPng },
        FormatCase { "portrait-palette.png", "portrait-palette.bmp", 0, KeldaFormatPng },
        FormatCase { "portrait.tif", "portrait.bmp", 0, KeldaFormatTiff },
        FormatCase { "portrait-tiled.tif", "portrait.bmp", 0, KeldaFormatTiff },
        FormatCase { "portrait-cmyk.tif", "portrait.bmp", 0, KeldaFormatTiff },
        FormatCase { "portrait-lossless.webp", "portrait.bmp", 0, KeldaFormatWebp },
        FormatCase { "portrait-animated.webp", "portrait.bmp", 0, KeldaFormatWebp },
        FormatCase { "portrait-lossy.webp", "portrait.jpg", 2, KeldaFormatWebp },
        FormatCase { "portrait.heic", "portrait.jpg", 2, KeldaFormatHeic },
        FormatCase { "portrait.avif", "portrait.jpg", 2, KeldaFormatAvif }),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.file))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// .jpeg is judged by both entries always; .jpe and .jfif by PICRECOGEX when asked for.
TEST_F(PicrecogexFormatTest, LongerJpegNamesOnRequest)
{
    const std::vector<std::uint8_t> jpeg = ReadFile(fs::path(TEST_DATA_DIR) / "portrait" / "portrait.jpg");
    for (const char* name : { "p.jpg", "p.jpeg", "p.JPE", "p.jfif" })
        WriteFile(name, jpeg);
    const RecognitionResult expected = RecognizePicture("p.jpg");
    EXPECT_EQ(JudgePicture("p.jpeg", 0), expected);
    EXPECT_EQ(RecognizePicture("p.jpeg"), expected);
    EXPECT_EQ(JudgePicture("p.JPE", 0), RecogUnsupportedExtension);
    EXPECT_EQ(JudgePicture("p.JPE", KeldaFormatJpegNames), expected);
    EXPECT_EQ(JudgePicture("p.jfif", KeldaFormatJpegNames), expected);
    EXPECT_EQ(RecognizePicture("p.jfif"), RecogUnsupportedExtension);
}

} // namespace
