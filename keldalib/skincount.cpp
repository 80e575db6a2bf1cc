#include "keldalib/skincount.h"

#include "keldalib/bitmapreader.h"

#include <emmintrin.h>

namespace keldalib {

namespace {

std::size_t CountScalar(const std::uint8_t* bgr, std::size_t pixels)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels; ++i, bgr += 3)
        count += IsSkinTonePixel(bgr[0], bgr[1], bgr[2]) ? 1 : 0;
    return count;
}

// Lowest accepted value and width of the accepted range of each channel; a byte x is inside
// when (x - low) taken modulo 256 is at most width.
constexpr std::uint8_t Low[3] = { 51, 101, 151 };
constexpr std::uint8_t Span[3] = { 169 - 51, 199 - 101, 241 - 151 };

struct Bounds
{
    __m128i low[3];
    __m128i span[3];
};

Bounds MakeBounds()
{
    // 48 bytes hold 16 pixels; the channel of byte i is i mod 3, so three registers repeat.
    alignas(16) std::uint8_t low[48];
    alignas(16) std::uint8_t span[48];
    for (int i = 0; i < 48; ++i) {
        low[i] = Low[i % 3];
        span[i] = Span[i % 3];
    }
    Bounds b;
    for (int r = 0; r < 3; ++r) {
        b.low[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(low + 16 * r));
        b.span[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(span + 16 * r));
    }
    return b;
}

// One bit per byte of a 48-byte block: set when the byte lies inside its channel's range.
__attribute__((always_inline)) inline std::uint64_t InsideMask(const std::uint8_t* block, const Bounds& b)
{
    std::uint64_t mask = 0;
    for (int r = 0; r < 3; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * r));
        const __m128i d = _mm_sub_epi8(v, b.low[r]);
        const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(d, b.span[r]), d);
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(inside))) << (16 * r);
    }
    return mask;
}

// Bit 3i of the block mask stands for pixel i once the three channel bits are combined.
constexpr std::uint64_t PixelBits = 0x249249249249ull;

// Inlined into both callers so the popcount compiles to the instruction where the CPU has it.
__attribute__((always_inline)) inline std::size_t CountBlocks(const std::uint8_t* bgr, std::size_t blocks)
{
    const Bounds b = MakeBounds();
    std::size_t count = 0;
    for (std::size_t i = 0; i < blocks; ++i, bgr += 48) {
        const std::uint64_t m = InsideMask(bgr, b);
        const std::uint64_t skin = m & (m >> 1) & (m >> 2) & PixelBits;
        count += static_cast<std::size_t>(__builtin_popcountll(skin));
    }
    return count;
}

__attribute__((target("popcnt"))) std::size_t CountBlocksPopcnt(const std::uint8_t* bgr, std::size_t blocks)
{
    return CountBlocks(bgr, blocks);
}

std::size_t CountBlocksPlain(const std::uint8_t* bgr, std::size_t blocks)
{
    return CountBlocks(bgr, blocks);
}

} // namespace

std::size_t CountSkinPixelsIn(const std::uint8_t* bgr, std::size_t pixels)
{
    static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
    const std::size_t blocks = pixels / 16;
    const std::size_t count = hasPopcnt ? CountBlocksPopcnt(bgr, blocks) : CountBlocksPlain(bgr, blocks);
    return count + CountScalar(bgr + blocks * 48, pixels - blocks * 16);
}

std::size_t CountSkinPixels()
{
    return CountSkinPixelsIn(PixelStore, LoadedPixels);
}

} // namespace keldalib
