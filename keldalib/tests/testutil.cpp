/*
 * Builds 24-bit bitmap files in memory, moves bytes to and from disk, and gives each test a
 * working folder of its own. MakeFlatBitmap hands a list of equal pixels to MakeBitmap, which sets
 * the header fields through PutLe and then appends the padded rows. SetUp and TearDown of the
 * fixture form a pair around the process-wide current directory, so a class that overrides them
 * has to call both.
 */
#include "testutil.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace keldatest {

namespace {

// Overwrites bytes that already exist, lowest byte first, so the vector must reach at + size. The
// value 54 in 4 bytes becomes 36 00 00 00 in hexadecimal.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> MakeBitmap(const BitmapLayout& layout, const std::vector<Bgr>& pixels)
{
    std::vector<std::uint8_t> bytes(54 + layout.extraBeforePixels, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 10, 54 + layout.extraBeforePixels, 4);
    PutLe(bytes, 14, 40, 4);
    PutLe(bytes, 18, static_cast<std::uint32_t>(layout.width), 4);
    PutLe(bytes, 22, static_cast<std::uint32_t>(layout.height), 4);
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, layout.bitsPerPixel, 2);
    PutLe(bytes, 30, layout.compression, 4);
    // A zero or negative size still stands in the header but gets no pixel data.
    if (layout.width > 0 && layout.height > 0) {
        const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * 3;
        // Rows end on a multiple of 4 bytes: width 3 gives 9 bytes, stride 12 and 3 pad bytes;
        // width 4 needs none.
        const std::size_t stride = (rowBytes + 3) / 4 * 4;
        std::size_t next = 0;
        for (std::int32_t y = 0; y < layout.height; ++y) {
            for (std::int32_t x = 0; x < layout.width; ++x) {
                // A pixel list that is too short is continued in black.
                const Bgr p = next < pixels.size() ? pixels[next] : Bgr { 0, 0, 0 };
                ++next;
                bytes.insert(bytes.end(), { p.blue, p.green, p.red });
            }
            bytes.insert(bytes.end(), stride - rowBytes, layout.padByte);
        }
    }
    // The file size is known only now that the rows are appended.
    PutLe(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
    return bytes;
}

std::vector<std::uint8_t> MakeFlatBitmap(std::int32_t width, std::int32_t height, Bgr colour)
{
    BitmapLayout layout;
    layout.width = width;
    layout.height = height;
    // A negative size cast to size_t would ask for a gigantic vector.
    const std::size_t count
        = width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    return MakeBitmap(layout, std::vector<Bgr>(count, colour));
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::filesystem::path DataFile(const char* name)
{
    return std::filesystem::path(TEST_DATA_DIR) / name;
}

void InTempDir::SetUp()
{
    m_previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "keldalib-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string holds the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::filesystem::current_path(m_dir);
}

void InTempDir::TearDown()
{
    std::filesystem::current_path(m_previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

} // namespace keldatest
