// The second opinion against the published classifier's own outputs, its preprocessing on
// pictures small enough to follow by hand, and a model file that cannot serve.

#include "opinion/secondopinion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using second_opinion::Classifier;
using second_opinion::InputSide;
using second_opinion::Opinion;

constexpr std::size_t Plane = InputSide * InputSide;

std::unique_ptr<Classifier>& SharedClassifier()
{
    static std::unique_ptr<Classifier> classifier = [] {
        std::string error;
        auto loaded = Classifier::Load(KELDA_OPINION_MODEL, error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }();
    return classifier;
}

struct ReferenceRow
{
    std::string path;
    std::array<float, second_opinion::ClassCount> probabilities {};
};

std::vector<ReferenceRow> ReadReferenceTable()
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/reference.tsv");
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ReferenceRow row;
        std::getline(fields, row.path, '\t');
        for (float& p : row.probabilities)
            fields >> p;
        rows.push_back(row);
    }
    return rows;
}

// The port keeps the classifier's top class on at least 99 % of real pictures and every
// probability within 0.02 on at least 98 %; the table holds the classifier's own outputs on the
// same pixels, so the figures measure the model and its preprocessing, not two JPEG decoders.
TEST(SecondOpinionAgreement, MatchesThePublishedClassifierOnRealPictures)
{
    ASSERT_TRUE(SharedClassifier());
    const std::vector<ReferenceRow> rows = ReadReferenceTable();
    ASSERT_GE(rows.size(), 100u) << "reference table missing or short";
    std::size_t sameTop = 0;
    std::size_t allClose = 0;
    float largest = 0;
    std::string largestAt;
    for (const ReferenceRow& row : rows) {
        Opinion opinion;
        std::string error;
        const std::string path = std::string(KELDA_SOURCE_DIR) + "/" + row.path;
        ASSERT_TRUE(SharedClassifier()->ClassifyFile(path.c_str(), opinion, error)) << row.path << ": " << error;
        Opinion expected;
        expected.probabilities = row.probabilities;
        if (opinion.TopClass() == expected.TopClass())
            ++sameTop;
        float worst = 0;
        for (std::size_t c = 0; c < second_opinion::ClassCount; ++c)
            worst = std::max(worst, std::fabs(opinion.probabilities[c] - expected.probabilities[c]));
        if (worst <= 0.02f)
            ++allClose;
        if (worst > largest) {
            largest = worst;
            largestAt = row.path;
        }
    }
    const double topShare = 100.0 * static_cast<double>(sameTop) / static_cast<double>(rows.size());
    const double closeShare = 100.0 * static_cast<double>(allClose) / static_cast<double>(rows.size());
    std::printf("second opinion against the published classifier, %zu pictures: same top class %.1f %%, "
                "all five probabilities within 0.02 %.1f %%, largest difference %.6f (%s)\n",
        rows.size(),
        topShare,
        closeShare,
        static_cast<double>(largest),
        largestAt.c_str());
    EXPECT_GE(topShare, 99.0);
    EXPECT_GE(closeShare, 98.0);
}

// Transparency is dropped, not drawn over white: a picture transparent in part or all over
// gives the colours it stores, here the same as the opaque portrait's.
TEST(SecondOpinionInput, TransparencyIsDropped)
{
    const std::string portraits = std::string(KELDA_SOURCE_DIR) + "/keldalib/tests/data/portrait/";
    picture_decode::DecodedPicture opaque;
    std::string error;
    ASSERT_TRUE(second_opinion::ReadPicturePixels((portraits + "portrait.png").c_str(), opaque, error)) << error;
    for (const char* name : { "portrait-halfclear.png", "portrait-clear.png" }) {
        picture_decode::DecodedPicture clear;
        ASSERT_TRUE(second_opinion::ReadPicturePixels((portraits + name).c_str(), clear, error)) << error;
        EXPECT_EQ(clear.pixels, opaque.pixels) << name;
    }
    // The scanners' own decoding still draws it over white.
    picture_decode::DecodedPicture overWhite;
    ASSERT_EQ(picture_decode::DecodePictureFile(
                  (portraits + "portrait-clear.png").c_str(), picture_decode::PictureFormat::Png, overWhite),
        picture_decode::DecodeStatus::Ok);
    EXPECT_EQ(overWhite.pixels, std::vector<std::uint8_t>(overWhite.pixels.size(), 255));
}

// A picture of exactly 224 x 224 is taken as it is: bytes over 255, planes red, green, blue.
TEST(SecondOpinionInput, PictureOfTheModelsSizeIsOnlyScaled)
{
    std::vector<std::uint8_t> bgr(Plane * 3, 0);
    bgr[0] = 10; // blue of the top left pixel
    bgr[1] = 20; // green
    bgr[2] = 255; // red
    const std::size_t last = (Plane - 1) * 3;
    bgr[last + 2] = 51;
    std::vector<float> input(second_opinion::InputValues);
    second_opinion::PrepareInput(bgr.data(), InputSide, InputSide, input.data());
    EXPECT_EQ(input[0], 1.0f);
    EXPECT_EQ(input[Plane], 20.0f / 255.0f);
    EXPECT_EQ(input[2 * Plane], 10.0f / 255.0f);
    EXPECT_EQ(input[Plane - 1], 0.2f);
    EXPECT_EQ(input[1], 0.0f);
}

// Corners aligned: the outer rows and columns of the result are the picture's own corner
// pixels, and the values between follow the straight line between two pixels.
TEST(SecondOpinionInput, ResizeAlignsCornersAndInterpolatesLinearly)
{
    // 2 x 1 picture, red 0 on the left and 255 on the right.
    const std::uint8_t bgr[] = { 0, 0, 0, 0, 0, 255 };
    std::vector<float> input(second_opinion::InputValues);
    second_opinion::PrepareInput(bgr, 2, 1, input.data());
    EXPECT_EQ(input[0], 0.0f);
    EXPECT_EQ(input[InputSide - 1], 1.0f);
    // Column 100 of 223 lies 100/223 of the way from the left pixel to the right one.
    EXPECT_NEAR(input[100], 100.0 / 223.0, 1e-7);
    // Every row of a one-row picture is that row.
    EXPECT_EQ(input[(InputSide - 1) * InputSide + 100], input[100]);
    // Green and blue stay 0.
    EXPECT_EQ(input[Plane + 100], 0.0f);
    EXPECT_EQ(input[2 * Plane + 100], 0.0f);
}

// What the model makes of two plain pictures, as the published classifier gives it.
TEST(SecondOpinionInput, OnePixelPictureFillsTheWholeInput)
{
    const std::uint8_t bgr[] = { 30, 60, 90 };
    std::vector<float> input(second_opinion::InputValues);
    second_opinion::PrepareInput(bgr, 1, 1, input.data());
    for (std::size_t i : { std::size_t { 0 }, Plane / 2, Plane - 1 }) {
        EXPECT_EQ(input[i], 90.0f / 255.0f);
        EXPECT_EQ(input[Plane + i], 60.0f / 255.0f);
        EXPECT_EQ(input[2 * Plane + i], 30.0f / 255.0f);
    }
}

std::string WriteTemporary(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Each model file that cannot serve gives one message that names the file, and no classifier.
TEST(SecondOpinionModel, UnusableModelFilesAreRefusedWithAMessage)
{
    std::ifstream model(KELDA_OPINION_MODEL, std::ios::binary);
    std::string head(100000, '\0');
    model.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::string pid = std::to_string(::getpid());
    struct Case
    {
        const char* what;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        { "missing", "/nonexistent/secondopinion.onnx", "is missing" },
        { "a folder", std::filesystem::temp_directory_path().string(), "is missing" },
        { "not a model", WriteTemporary("opinion-text-" + pid + ".onnx", "no model here\n"), "" },
        { "cut short", WriteTemporary("opinion-cut-" + pid + ".onnx", head), "" },
        { "another shape", std::string(TEST_DATA_DIR) + "/othershape.onnx", "is not the classifier's model" },
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Classifier::Load(c.path, error)) << c.what;
        EXPECT_NE(error.find(c.path), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    std::filesystem::remove(cases[2].path);
    std::filesystem::remove(cases[3].path);
}

// Pictures the suite cannot read give a message, not an opinion.
TEST(SecondOpinionModel, UnreadablePicturesGiveAMessage)
{
    ASSERT_TRUE(SharedClassifier());
    const std::string pid = std::to_string(::getpid());
    const std::string cases[] = {
        "/nonexistent/picture.jpg",
        WriteTemporary("opinion-damaged-" + pid + ".jpg", "not a JPEG"),
        WriteTemporary("opinion-short-" + pid + ".bmp", "BM"),
        WriteTemporary("opinion-" + pid + ".txt", "text"),
    };
    for (const std::string& path : cases) {
        Opinion opinion;
        std::string error;
        EXPECT_FALSE(SharedClassifier()->ClassifyFile(path.c_str(), opinion, error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    for (std::size_t i = 1; i < std::size(cases); ++i)
        std::filesystem::remove(cases[i]);
}

} // namespace
