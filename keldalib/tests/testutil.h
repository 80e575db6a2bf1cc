#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keldatest {

struct Bgr
{
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
};

inline constexpr Bgr SkinPixel = { 100, 150, 200 };
inline constexpr Bgr BluePixel = { 200, 150, 100 };

// Bytes of a 24-bit bitmap; pixels in file order (bottom row first), rows padded with `padByte`.
struct BitmapLayout
{
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t extraBeforePixels = 0; // bytes between the header and the pixel data
    std::uint8_t padByte = 0;
};
std::vector<std::uint8_t> MakeBitmap(const BitmapLayout& layout, const std::vector<Bgr>& pixels);
// A bitmap whose every pixel has one colour.
std::vector<std::uint8_t> MakeFlatBitmap(std::int32_t width, std::int32_t height, Bgr colour);

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
std::filesystem::path DataFile(const char* name);

// Runs each test in a fresh temporary folder that is also the current directory, where the
// library writes its temporary bitmap.
class InTempDir : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path m_dir;

private:
    std::filesystem::path m_previous;
};

} // namespace keldatest
