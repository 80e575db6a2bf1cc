#pragma once

// The floor any scan of a JPEG stands on, for the benchmarks: the whole file
// decoded by libjpeg alone with its defaults, every scanline, nothing kept.

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace keldatest {

/// Decodes @p path with libjpeg's defaults into one reused row; false when it cannot be opened.
inline bool DecodeJpegFloor(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = { row.data() };
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

} // namespace keldatest
