#pragma once

// For fuzz targets whose code under test reads a named file: one private folder per process,
// in memory (/dev/shm) where there is one, and a file in it rewritten with each input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline const std::string& FuzzScratchFolder()
{
    static const std::string folder = [] {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/kelda-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

/// Writes the input to @p name in the scratch folder and returns the file's absolute path.
inline std::string FuzzScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzScratchFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
    return path;
}
