#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace picture_decode {

namespace {

// Work memory libjpeg may use (progressive pictures keep all coefficients); past this the
// decoder fails instead of growing.
constexpr long MaxJpegMemory = 512L << 20;
// Progressive files can repeat scans without end; real pictures use a dozen or so.
constexpr int MaxJpegScans = 500;

struct JpegErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct JpegProgress
{
    jpeg_progress_mgr pub;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

// Warnings are silent; the two that mean "the data ended early" (at the end of the file or at a
// marker) are fatal, because libjpeg would otherwise invent the missing rows and a tiny file
// could make it produce a huge picture.
void OnJpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        OnJpegError(cinfo);
}

void OnJpegOutput(j_common_ptr) { }

void OnJpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (dinfo->input_scan_number > MaxJpegScans)
            OnJpegError(cinfo);
    }
}

// Largest eighth of the size (8 = full size) at which libjpeg's output has at most fitPixels
// pixels, 1 when even an eighth does not fit.
unsigned ScaleEighths(j_decompress_ptr cinfo, std::uint64_t fitPixels)
{
    for (unsigned eighths = 8; eighths > 1; --eighths) {
        cinfo->scale_num = eighths;
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
        if (static_cast<std::uint64_t>(cinfo->output_width) * cinfo->output_height <= fitPixels)
            return eighths;
    }
    return 1;
}

// Where the compressed bytes come from: an open file, or else a block of memory.
struct JpegInput
{
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// libjpeg reports fatal errors by longjmp, which skips destructors: this function keeps only
// plain data alive across setjmp, and the caller owns the input and the sink.
DecodeStatus DecodeJpegStream(const JpegInput& input, PictureSink* sink, std::uint64_t fitPixels)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    JpegProgress progress;

    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnJpegError;
    errors.pub.emit_message = OnJpegMessage;
    errors.pub.output_message = OnJpegOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Damaged;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = MaxJpegMemory;
    progress.pub.progress_monitor = OnJpegProgress;
    cinfo.progress = &progress.pub;
    if (input.file != nullptr)
        jpeg_stdio_src(&cinfo, input.file);
    else
        jpeg_mem_src(&cinfo, input.data, static_cast<unsigned long>(input.size));
    jpeg_read_header(&cinfo, TRUE);

    const std::uint64_t sourcePixels = static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height;
    if (sourcePixels > (fitPixels == FullSize ? MaxPicturePixels : MaxReducedSourcePixels)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::TooLarge;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.quantize_colors = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    // A picture that fits is decoded exactly as at full size.
    unsigned eighths = 8;
    if (fitPixels != FullSize && sourcePixels > fitPixels)
        eighths = ScaleEighths(&cinfo, fitPixels);
    cinfo.scale_num = eighths == 8 ? 1 : eighths;
    cinfo.scale_denom = eighths == 8 ? 1 : 8;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Damaged;
    }
    if (!sink->Begin(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return DecodeStatus::Stopped;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        JSAMPROW row = sink->Row(y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1 || !sink->RowDone(y)) {
            jpeg_destroy_decompress(&cinfo);
            return DecodeStatus::Stopped;
        }
    }
    // Every row is in; whatever follows the last scan (up to the end marker) does not matter.
    jpeg_destroy_decompress(&cinfo);
    return DecodeStatus::Ok;
}

DecodeStatus DecodeJpegInput(const JpegInput& input, PictureSink& sink, std::uint64_t fitPixels)
{
    // Only a source beyond 64 times fitPixels needs more than libjpeg's scaling; the sampler
    // passes everything else straight through.
    SamplingSink sampler(sink, fitPixels);
    PictureSink* target = fitPixels == FullSize ? &sink : &sampler;
    return DecodeJpegStream(input, target, fitPixels);
}

} // namespace

DecodeStatus DecodeJpeg(const char* fileName, PictureSink& sink, std::uint64_t fitPixels)
{
    JpegInput input;
    input.file = OpenRegularFile(fileName);
    if (input.file == nullptr)
        return DecodeStatus::CannotOpen;
    const DecodeStatus status = DecodeJpegInput(input, sink, fitPixels);
    std::fclose(input.file);
    return status;
}

DecodeStatus DecodeJpegMemory(const std::uint8_t* data, std::size_t size, PictureSink& sink, std::uint64_t fitPixels)
{
    JpegInput input;
    input.data = data;
    input.size = size;
    return DecodeJpegInput(input, sink, fitPixels);
}

} // namespace picture_decode
