#pragma once

// Counting skin-tone pixels: blue 51..169, green 101..199, red 151..241 (strict bounds 50 < b < 170,
// 100 < g < 200, 150 < r < 242 on unsigned bytes).

#include <cstddef>
#include <cstdint>

namespace keldalib {

[[nodiscard]] constexpr bool IsSkinTonePixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    return blue > 50 && blue < 170 && green > 100 && green < 200 && red > 150 && red < 242;
}

// Number of skin-tone pixels among `pixels` blue-green-red triples; every pixel counts once.
[[nodiscard]] std::size_t CountSkinPixelsIn(const std::uint8_t* bgr, std::size_t pixels);

// Number of skin-tone pixels among the entries of PixelStore that the last read loaded.
[[nodiscard]] std::size_t CountSkinPixels();

} // namespace keldalib
