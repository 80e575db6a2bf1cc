#pragma once

// Whole-file reads and writes for tests that check the exact bytes a unit wrote.

#include <fstream>
#include <sstream>
#include <string>

/// The file's bytes, or an empty text when it cannot be read.
inline std::string ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Replaces the file with exactly these bytes.
inline void WriteTestFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}
