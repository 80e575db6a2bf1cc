#pragma once

// The recognition entry behind PICRECOG and the about box behind LIBV.

#include "keldalib/keldalib.h"
#include "keldalib/picturetypes.h"

#include <string>

namespace keldalib {

// Name of the temporary bitmap, in the current directory.
inline constexpr char TemporaryBitmap[] = "$$$$$$$$.bmp";

// The decoder the extension of a name stands for (see PictureExtension), compared without regard
// to ASCII letter case: BMP, JPEG (.jpg, .jpeg), GIF and WMF pictures always, the other rows of
// PictureTypeTable when `formats` holds their flag.
[[nodiscard]] PictureType PictureTypeOf(const char* fileName, PictureFormats formats = 0);

// PICRECOG: converts through the temporary bitmap and judges it from PixelStore.
[[nodiscard]] RecognitionResult RecognizePicture(const char* fileName);

// PICRECOGEX: the same judgement, decoded and counted row by row in memory of the call's own.
[[nodiscard]] RecognitionResult JudgePicture(const char* fileName, PictureFormats formats);

// The about box text: lines separated by CR LF, three CR LF at the end.
[[nodiscard]] std::string AboutText();
[[nodiscard]] int ShowAbout();

} // namespace keldalib
