#pragma once

// Conversion of JPEG, GIF and WMF pictures into the temporary 24-bit bitmap.

namespace keldalib {

enum class ConversionResult {
    BitmapWritten, // the output file holds the picture
    InputCannotOpen, // the input picture cannot be opened for reading
    Failed, // damaged, unsupported or too large picture, or the output cannot be written
};

// Each conversion decodes the input, writes it as an uncompressed bottom-up 24-bit bitmap to
// `output` (replacing the file there, never writing through a symbolic link) and, on success,
// leaves LoadedHeader, PixelStore and LoadedPixels exactly as ReadBitmap would load them from
// the written file. A picture of more pixels than PixelStore holds is written and loaded as an
// evenly spread sample of its whole area that fits (see picturedecode.h for each format), with
// the sample's own width and height. A failed conversion leaves an earlier output file untouched.
[[nodiscard]] ConversionResult ConvertJpegToBitmap(const char* input, const char* output);
[[nodiscard]] ConversionResult ConvertGifToBitmap(const char* input, const char* output);
[[nodiscard]] ConversionResult ConvertMetafileToBitmap(const char* input, const char* output);

} // namespace keldalib
