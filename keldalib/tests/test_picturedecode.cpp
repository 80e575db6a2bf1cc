#include "keldalib/picturedecode.h"

#include "testutil.h"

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

} // namespace
