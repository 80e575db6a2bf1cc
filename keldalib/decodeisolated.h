#pragma once

// Decoding a picture in a separate, limited process. Large decoders that parse every byte of a
// file with little checking (libwmf; libheif with the HEVC and AV1 codecs) run there, so a picture that crashes them, makes them loop
// or makes them allocate without end fails as damaged instead of taking the calling program with
// it. The process is a fresh program, "keldadecode" beside the library, started with
// posix_spawn: a copy of a calling program that runs threads (a scan judging on every core)
// could inherit a lock another thread held, and hang.

#include "keldalib/picturedecode.h"

#include <cstddef>
#include <cstdint>

namespace picture_decode {

// The formats decoded this way, as the helper program's first argument names them.
enum class IsolatedFormat { Metafile, Heif };

// What a format's decoding may take in the helper program.
struct IsolationLimits
{
    // A decoding that takes longer is given up.
    int timeoutMs;
    // Memory on top of what the helper starts with; the rows it hands back live in memory shared
    // with the caller, not in this. A decoder may lower it once a header tells it more.
    std::uint64_t memoryBytes;
    // The largest file the helper reads.
    std::size_t maxInputBytes;
};
[[nodiscard]] IsolationLimits LimitsOf(IsolatedFormat format);

// Decodes the regular file `fileName` in the helper program and hands the rows to `sink`
// (CannotOpen when it is no regular file or cannot be opened). `maxPixels` bounds the picture
// the helper may return. A helper that crashes, runs out of time or memory, or cannot be started
// gives Damaged; the sink then sees nothing.
[[nodiscard]] DecodeStatus DecodeIsolatedFile(
    IsolatedFormat format, const char* fileName, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxPixels);
// The same for a file's bytes already in memory.
[[nodiscard]] DecodeStatus DecodeIsolatedMemory(IsolatedFormat format,
    const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxPixels);

// The helper program's side: reads the picture from standard input, decodes it with `decode`
// (the in-process decoder) into the memory shared through descriptor 3, and returns its exit code.
using InProcessDecoder = DecodeStatus (*)(const std::uint8_t*, std::size_t, PictureSink&, std::uint64_t);
[[nodiscard]] int RunIsolatedDecoder(IsolatedFormat format, InProcessDecoder decode, std::uint64_t fitPixels,
    std::uint64_t maxPixels);

// The helper program's path: "keldadecode" in the folder of the file holding this code (the
// library, or a program linking it statically).
[[nodiscard]] const char* IsolatedDecoderPath();

} // namespace picture_decode
