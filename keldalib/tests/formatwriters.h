#pragma once

// Writes pictures in the newer formats with the libraries' own encoders, for tests and
// benchmarks that need pictures too large to keep in the repository.

#include <cstdint>
#include <functional>
#include <string>

namespace keldatest {

enum class WrittenFormat { Png, WebpLossy, WebpLossless, Heic, Avif, Tiff, Jpeg };

// File name ending of each format, with its dot.
[[nodiscard]] const char* ExtensionOf(WrittenFormat format);

// Colour of pixel (x, y) as red, green, blue.
using PixelSource = std::function<void(std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3])>;

// Writes a width x height picture whose pixels `source` gives: PNG deflated, WebP at quality 90
// or lossless, HEIC and AVIF at quality 50 with the encoders' fastest settings, TIFF in LZW
// strips, JPEG at quality 90. False with a reason in `error` when the format's encoder is missing or fails.
bool WritePicture(WrittenFormat format,
    const std::string& path,
    std::uint32_t width,
    std::uint32_t height,
    const PixelSource& source,
    std::string& error);

// A photo-like picture: smooth shapes, a skin-toned blob in the middle and fine noise.
void PhotoPixel(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]);

} // namespace keldatest
