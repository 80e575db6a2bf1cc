#pragma once

// Reads an uncompressed 24-bit Windows bitmap's pixels into memory for the second opinion, in
// memory of the call's own so that several threads may read at once.

#include "keldalib/picturedecode.h"

#include <string>

namespace second_opinion {

// Bottom-up and top-down bitmaps alike come out top row first. false with a message when the
// file is not an uncompressed 24-bit bitmap, ends early, or is larger than the decoders' limit.
[[nodiscard]] bool ReadBitmapPixels(const char* fileName, picture_decode::DecodedPicture& picture, std::string& error);

} // namespace second_opinion
