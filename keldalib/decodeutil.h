#pragma once

// Helpers the decoders share.

#include <cstdio>

namespace picture_decode {

// Opens a regular file for reading (never blocks on a FIFO, never becomes a controlling
// terminal); nullptr when it cannot be opened or is not a regular file.
std::FILE* OpenRegularFile(const char* fileName);

} // namespace picture_decode
