// Writes each picture's pixels, as the second opinion reads them, for the reference classifier
// in reference/: OUT_DIR/<n>.rgb holds width and height (32-bit little-endian) and then the
// rows top first, red, green, blue per pixel. Usage: opinion_dump_pixels OUT_DIR FILE...
// A picture that cannot be read is left out with a message; the exit status is then 1.

#include "opinion/secondopinion.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: opinion_dump_pixels OUT_DIR FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        picture_decode::DecodedPicture picture;
        std::string error;
        if (!second_opinion::ReadPicturePixels(argv[i], picture, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            status = 1;
            continue;
        }
        std::ofstream out(std::string(argv[1]) + "/" + std::to_string(i - 2) + ".rgb", std::ios::binary);
        const std::uint32_t size[2] = { picture.width, picture.height };
        for (std::uint32_t value : size) {
            const char bytes[4] = { static_cast<char>(value),
                static_cast<char>(value >> 8),
                static_cast<char>(value >> 16),
                static_cast<char>(value >> 24) };
            out.write(bytes, 4);
        }
        std::string rgb(picture.pixels.size(), '\0');
        for (std::size_t p = 0; p < picture.pixels.size(); p += 3) {
            rgb[p] = static_cast<char>(picture.pixels[p + 2]);
            rgb[p + 1] = static_cast<char>(picture.pixels[p + 1]);
            rgb[p + 2] = static_cast<char>(picture.pixels[p]);
        }
        out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write its pixels\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
