#include "keldalib/conversions.h"

#include "keldalib/bitmapreader.h"
#include "keldalib/picturedecode.h"
#include "keldalib/tempbitmap.h"

#include <new>

namespace keldalib {

namespace {

using picture_decode::DecodeStatus;

ConversionResult Convert(DecodeStatus (*decode)(const char*, picture_decode::PictureSink&, std::uint64_t),
    const char* input,
    const char* output)
{
    // Running out of memory fails the conversion; it must not end the calling program.
    try {
        BitmapFileSink sink(output);
        // A picture larger than the store is judged on an evenly spread sample of its whole area.
        const DecodeStatus status = decode(input, sink, PixelStoreCapacity);
        if (status == DecodeStatus::CannotOpen)
            return ConversionResult::InputCannotOpen;
        if (status != DecodeStatus::Ok || !sink.Finish())
            return ConversionResult::Failed;
        return ConversionResult::BitmapWritten;
    } catch (const std::bad_alloc&) {
        return ConversionResult::Failed;
    }
}

} // namespace

ConversionResult ConvertJpegToBitmap(const char* input, const char* output)
{
    return Convert(picture_decode::DecodeJpeg, input, output);
}

ConversionResult ConvertGifToBitmap(const char* input, const char* output)
{
    return Convert(picture_decode::DecodeGif, input, output);
}

ConversionResult ConvertMetafileToBitmap(const char* input, const char* output)
{
    return Convert(picture_decode::DecodeMetafile, input, output);
}

} // namespace keldalib
