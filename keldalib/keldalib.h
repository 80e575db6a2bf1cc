#pragma once

// Public interface of the recognition library libkeldalib.so.
// The scanners link the library dynamically and call PICRECOG once per picture file.

#include <cstdint>

#define KELDALIB_EXPORT __attribute__((visibility("default")))

// Share of skin-tone pixels in per cent (0..199), or one of the codes below.
using RecognitionResult = std::uint8_t;

// The file does not exist (a folder is not a file).
inline constexpr RecognitionResult RecogFileNotFound = 101;
// The bitmap file, or the picture to convert, cannot be opened for reading.
inline constexpr RecognitionResult RecogCannotOpen = 102;
// The bitmap does not have 24 bits per pixel.
inline constexpr RecognitionResult RecogNot24Bits = 103;
// The bitmap is compressed.
inline constexpr RecognitionResult RecogCompressed = 104;
// The bitmap ends inside its header or before the end of its pixel data.
inline constexpr RecognitionResult RecogTooShort = 105;
// A JPEG, GIF or WMF picture could not be converted to a bitmap.
inline constexpr RecognitionResult RecogNotConverted = 106;
// The file name has none of the supported extensions.
inline constexpr RecognitionResult RecogUnsupportedExtension = 107;

// Both scanners call a picture suspicious exactly when its result lies in this range;
// every other value, error codes included, is not suspicious.
inline constexpr RecognitionResult SuspiciousLowest = 15;
inline constexpr RecognitionResult SuspiciousHighest = 84;

constexpr bool IsSuspiciousResult(RecognitionResult result)
{
    return result >= SuspiciousLowest && result <= SuspiciousHighest;
}

// Picture formats PICRECOGEX judges when the caller asks for them, beside the BMP, JPEG, GIF and
// WMF pictures both entries always judge (keldalib/picturetypes.h lists their extensions).
using PictureFormats = std::uint32_t;
inline constexpr PictureFormats KeldaFormatPng = 1u << 0;
inline constexpr PictureFormats KeldaFormatWebp = 1u << 1;
inline constexpr PictureFormats KeldaFormatHeic = 1u << 2;
inline constexpr PictureFormats KeldaFormatAvif = 1u << 3;
inline constexpr PictureFormats KeldaFormatTiff = 1u << 4;
// JPEG pictures under the names .jpe and .jfif (.jpg and .jpeg are always judged).
inline constexpr PictureFormats KeldaFormatJpegNames = 1u << 5;

// Identifier of the OK button that LIBV returns.
inline constexpr int AboutBoxOk = 1;

extern "C" {
// Judges one picture file (.bmp, .jpg, .jpeg, .gif, .wmf; any letter case). The name is a
// zero-terminated path, relative names are taken from the current directory. JPEG, GIF and WMF
// pictures are first converted to "$$$$$$$$.bmp" in the current directory (in a private folder of
// the user's own when the current directory cannot be written). Not reentrant: the
// library serves one call at a time.
KELDALIB_EXPORT RecognitionResult PICRECOG(const char* fileName);

// Judges one picture file as PICRECOG does, with the same result for the same file, and also
// the formats named in `formats` (a file of a format not asked for gives 107). Safe to call from
// several threads at once: each call decodes and counts in memory of its own, and no temporary
// file is written, so a picture is judged even where no folder can be written.
KELDALIB_EXPORT RecognitionResult PICRECOGEX(const char* fileName, PictureFormats formats);

// Shows the library's about box (or prints its text to standard error when no graphical
// session is available) and returns AboutBoxOk.
KELDALIB_EXPORT int LIBV(void);
}
