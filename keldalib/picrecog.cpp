#include "keldalib/picrecog.h"

#include "keldalib/bitmapreader.h"
#include "keldalib/conversions.h"
#include "keldalib/skincount.h"
#include "keldalib/tempbitmap.h"

#include <cstring>
#include <unistd.h>

namespace keldalib {

namespace {

// Library state shared by all calls of a process.
char BitmapName[MaxBitmapNameLength + 1];
bool InputIsBitmap = false;

RecognitionResult ResultOf(BitmapOutcome outcome)
{
    switch (outcome) {
    case BitmapOutcome::BitmapRead:
        break;
    case BitmapOutcome::BitmapNotFound:
        return RecogFileNotFound;
    case BitmapOutcome::BitmapCannotOpen:
        return RecogCannotOpen;
    case BitmapOutcome::BitmapNot24Bits:
        return RecogNot24Bits;
    case BitmapOutcome::BitmapCompressed:
        return RecogCompressed;
    case BitmapOutcome::BitmapTooShort:
        return RecogTooShort;
    }
    return 0;
}

bool ExtensionIs(const char* extension, const char* expected)
{
    for (; *extension != '\0' && *expected != '\0'; ++extension, ++expected) {
        char c = *extension;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *expected)
            return false;
    }
    return *extension == '\0' && *expected == '\0';
}

} // namespace

PictureType PictureTypeOf(const char* fileName)
{
    const char* dot = std::strrchr(fileName, '.');
    if (dot == nullptr || std::strpbrk(dot, "/:") != nullptr)
        return PictureType::Unsupported;
    if (ExtensionIs(dot, ".bmp"))
        return PictureType::Bitmap;
    if (ExtensionIs(dot, ".jpg") || ExtensionIs(dot, ".jpeg"))
        return PictureType::Jpeg;
    if (ExtensionIs(dot, ".gif"))
        return PictureType::Gif;
    if (ExtensionIs(dot, ".wmf"))
        return PictureType::Metafile;
    return PictureType::Unsupported;
}

RecognitionResult RecognizePicture(const char* fileName)
{
    if (fileName == nullptr || !PictureFileExists(fileName))
        return RecogFileNotFound;
    const PictureType type = PictureTypeOf(fileName);
    if (type == PictureType::Unsupported)
        return RecogUnsupportedExtension;

    const std::string temporary = type == PictureType::Bitmap ? std::string() : TemporaryBitmapPath();
    ConversionResult conversion = ConversionResult::BitmapWritten;
    switch (type) {
    case PictureType::Jpeg:
        conversion = ConvertJpegToBitmap(fileName, temporary.c_str());
        break;
    case PictureType::Gif:
        conversion = ConvertGifToBitmap(fileName, temporary.c_str());
        break;
    case PictureType::Metafile:
        conversion = ConvertMetafileToBitmap(fileName, temporary.c_str());
        break;
    case PictureType::Bitmap:
    case PictureType::Unsupported:
        break;
    }
    if (conversion == ConversionResult::InputCannotOpen)
        return RecogCannotOpen;
    if (conversion == ConversionResult::Failed)
        return RecogNotConverted;

    InputIsBitmap = type == PictureType::Bitmap;
    // The name buffer holds any path the system can open, so an existing picture is never
    // reported missing because its path is long.
    std::strncpy(BitmapName, InputIsBitmap ? fileName : temporary.c_str(), MaxBitmapNameLength);
    BitmapName[MaxBitmapNameLength] = '\0';

    if (InputIsBitmap) {
        const RecognitionResult failure = ResultOf(ReadBitmap(BitmapName));
        if (failure != 0)
            return failure;
    } else {
        // The conversion has just written the temporary bitmap and loaded the same header and
        // pixels that reading the file back would give, so the file is not read again.
        ::unlink(temporary.c_str());
    }

    // Width x height of the picture, or of the sample a bitmap too large for the store was judged on.
    const std::int32_t pixelCount = JudgedPixelCount();
    if (pixelCount == 0)
        return 0;
    const std::int32_t hundredth = pixelCount / 100;
    if (hundredth == 0)
        return 0;
    const auto skinPixels = static_cast<std::int64_t>(CountSkinPixels());
    // A negative pixel count (top-down bitmap) reads no pixels and gives 0. The quotient stays
    // below 200 unless width x height wrapped around 32 bits; callers read only its low 8 bits.
    return static_cast<RecognitionResult>(skinPixels / hundredth);
}

} // namespace keldalib
