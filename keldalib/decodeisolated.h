#pragma once

// Decoding a picture in a separate, limited process. Large decoders that parse every byte of a
// file with little checking (libwmf) run there, so a picture that crashes them, makes them loop
// or makes them allocate without end fails as damaged instead of taking the calling program with
// it. The process is a fresh program, "keldadecode" beside the library, started with
// posix_spawn: a copy of a calling program that runs threads (a scan judging on every core)
// could inherit a lock another thread held, and hang.

#include "keldalib/picturedecode.h"

#include <cstddef>
#include <cstdint>

namespace picture_decode {

// The formats decoded this way, as the helper program's first argument names them.
enum class IsolatedFormat { Metafile };

// A decoding that takes longer is given up.
inline constexpr int IsolatedTimeoutMs = 20000;
// The most memory the helper program may take on top of what it starts with: the rows it hands
// back live in memory shared with the caller, not in this.
inline constexpr std::uint64_t IsolatedMemoryBytes = std::uint64_t { 512 } << 20;

// Decodes the regular file `fileName` in the helper program and hands the rows to `sink`
// (CannotOpen when it is no regular file or cannot be opened). `maxPixels` bounds the picture the helper may return.
[[nodiscard]] DecodeStatus DecodeIsolated(
    IsolatedFormat format, const char* fileName, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxPixels);

// The helper program's side: reads the picture from standard input, decodes it with `decode`
// (the in-process decoder) into the memory shared through descriptor 3, and returns its exit code.
using InProcessDecoder = DecodeStatus (*)(const std::uint8_t*, std::size_t, PictureSink&, std::uint64_t);
[[nodiscard]] int RunIsolatedDecoder(
    InProcessDecoder decode, std::size_t maxInputBytes, std::uint64_t fitPixels, std::uint64_t maxPixels);

// The helper program's path: "keldadecode" in the folder of the file holding this code (the
// library, or a program linking it statically).
[[nodiscard]] const char* IsolatedDecoderPath();

// Hands rows that lie one after the other (width * 3 bytes each) to a sink.
[[nodiscard]] DecodeStatus HandOverRows(
    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, PictureSink& sink);

} // namespace picture_decode
