#pragma once

// The recognition entry behind PICRECOG and the about box behind LIBV.

#include "keldalib/keldalib.h"

#include <string>

namespace keldalib {

// Name of the temporary bitmap, in the current directory.
inline constexpr char TemporaryBitmap[] = "$$$$$$$$.bmp";

enum class PictureType { Unsupported, Bitmap, Jpeg, Gif, Metafile };

// The type the extension of a name stands for: the part from the last "." on, unless a "/" or
// ":" follows that dot, compared without regard to ASCII letter case.
[[nodiscard]] PictureType PictureTypeOf(const char* fileName);

[[nodiscard]] RecognitionResult RecognizePicture(const char* fileName);

// The about box text: lines separated by CR LF, three CR LF at the end.
[[nodiscard]] std::string AboutText();
[[nodiscard]] int ShowAbout();

} // namespace keldalib
