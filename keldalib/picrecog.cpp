#include "keldalib/picrecog.h"

#include "keldalib/bitmapreader.h"
#include "keldalib/conversions.h"
#include "keldalib/picturedecode.h"
#include "keldalib/skincount.h"
#include "keldalib/tempbitmap.h"

#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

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

// The share of skin-tone pixels in per cent: the count divided by the hundredth of the pixel
// count, in this order, not limited to 100. Fewer than 100 pixels give 0; a negative pixel count
// (a top-down bitmap) has no pixels read and gives 0 as well.
RecognitionResult ShareOf(std::int32_t pixelCount, std::size_t skinPixels)
{
    if (pixelCount == 0)
        return 0;
    const std::int32_t hundredth = pixelCount / 100;
    if (hundredth == 0)
        return 0;
    // The quotient stays below 200 unless width x height wrapped around 32 bits; callers read
    // only its low 8 bits.
    return static_cast<RecognitionResult>(static_cast<std::int64_t>(skinPixels) / hundredth);
}

using Decoder = picture_decode::DecodeStatus (*)(const char*, picture_decode::PictureSink&, std::uint64_t);

Decoder DecoderFor(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg:
        return picture_decode::DecodeJpeg;
    case PictureType::Gif:
        return picture_decode::DecodeGif;
    case PictureType::Metafile:
        return picture_decode::DecodeMetafile;
    case PictureType::Png:
        return picture_decode::DecodePng;
    case PictureType::Webp:
        return picture_decode::DecodeWebp;
    case PictureType::Heif:
        return picture_decode::DecodeHeif;
    case PictureType::Tiff:
        return picture_decode::DecodeTiff;
    case PictureType::Bitmap:
    case PictureType::Unsupported:
        break;
    }
    return nullptr;
}

// Counts the skin-tone pixels of each row as the decoder hands it over, in one row of its own:
// the rows a conversion would write into the temporary bitmap, without the bitmap.
class CountingSink final : public picture_decode::PictureSink
{
public:
    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        // The same pictures the temporary bitmap takes: decoders reduce larger ones first.
        if (width > INT32_MAX || height > INT32_MAX || std::uint64_t { width } * height > PixelStoreCapacity)
            return false;
        m_width = width;
        m_pixels = static_cast<std::int32_t>(std::uint64_t { width } * height);
        try {
            m_row.assign(static_cast<std::size_t>(width) * 3, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::uint8_t* Row(std::uint32_t) override { return m_row.data(); }
    bool RowDone(std::uint32_t) override
    {
        m_skin += CountSkinPixelsIn(m_row.data(), m_width);
        return true;
    }

    std::int32_t Pixels() const { return m_pixels; }
    std::size_t Skin() const { return m_skin; }

private:
    std::uint32_t m_width = 0;
    std::int32_t m_pixels = 0;
    std::size_t m_skin = 0;
    std::vector<std::uint8_t> m_row;
};

} // namespace

PictureType PictureTypeOf(const char* fileName, PictureFormats formats)
{
    const std::string_view name(fileName);
    const std::size_t row = PictureTypeRowOf(name);
    if (row < PictureTypeCount) {
        const PictureTypeRow& type = PictureTypeTable[row];
        if (type.libraryFlag == 0 || (formats & type.libraryFlag) != 0)
            return type.decoder;
    }
    if (SameExtension(PictureExtension(name), AlwaysJudgedJpegExtension))
        return PictureType::Jpeg;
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
    // PICRECOG is asked for no further formats.
    case PictureType::Png:
    case PictureType::Webp:
    case PictureType::Heif:
    case PictureType::Tiff:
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
    return ShareOf(JudgedPixelCount(), CountSkinPixels());
}

RecognitionResult JudgePicture(const char* fileName, PictureFormats formats)
{
    if (fileName == nullptr || !PictureFileExists(fileName))
        return RecogFileNotFound;
    const PictureType type = PictureTypeOf(fileName, formats);
    if (type == PictureType::Bitmap) {
        BitmapCount count;
        const RecognitionResult failure = ResultOf(CountBitmapFile(fileName, count));
        return failure != 0 ? failure : ShareOf(count.judgedPixels, count.skinPixels);
    }
    const Decoder decode = DecoderFor(type);
    if (decode == nullptr)
        return RecogUnsupportedExtension;
    // Running out of memory fails the picture; it must not end the calling program.
    try {
        CountingSink sink;
        // A picture larger than the store is judged on the same evenly spread sample PICRECOG takes.
        const picture_decode::DecodeStatus status = decode(fileName, sink, PixelStoreCapacity);
        if (status == picture_decode::DecodeStatus::CannotOpen)
            return RecogCannotOpen;
        if (status != picture_decode::DecodeStatus::Ok)
            return RecogNotConverted;
        return ShareOf(sink.Pixels(), sink.Skin());
    } catch (const std::bad_alloc&) {
        return RecogNotConverted;
    }
}

} // namespace keldalib
