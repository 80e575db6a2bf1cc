// Writes the small pictures the tests use (tests/data) and the sample pictures of the quick
// start (samples/): flat colours, gradients and abstract shapes only.
// Usage: keldalib_make_pictures <tests/data folder> <samples folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gif_lib.h>
#include <jpeglib.h>

namespace {

struct Rgb
{
    std::uint8_t r, g, b;
};

// Skin lies inside the strict box tested in test_bitmapreader.cpp (red 151 to 241, green 101 to
// 199, blue 51 to 169). Blue is the same colour with red and blue exchanged and lies outside it,
// so a reader that mixes up the channel order gets the opposite count.
constexpr Rgb Skin = { 200, 150, 100 };
constexpr Rgb Blue = { 100, 150, 200 };
constexpr Rgb White = { 255, 255, 255 };

using Painter = Rgb (*)(int x, int y, int width, int height);

// Does not return. The writers rely on this and go on without further checks after calling it; a
// partly written file stays on disk.
void Fail(const std::string& what)
{
    std::fprintf(stderr, "make_pictures: %s\n", what.c_str());
    std::exit(1);
}

// Encodes row by row from the painter, top row first, with either one or three components per
// pixel.
void WriteJpeg(const std::string& path, int width, int height, bool grey, Painter paint, int quality = 95)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        Fail("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = paint(x, y, width, height);
            // A grey picture takes the green channel alone, so its painter should return equal
            // channels. Its samples are packed one per pixel and fill just the first third of the
            // row buffer.
            if (grey) {
                row[static_cast<std::size_t>(x)] = c.g;
            } else {
                row[static_cast<std::size_t>(x) * 3] = c.r;
                row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
                row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
            }
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// One image of a GIF, placed at (left, top) on the screen. `indices` must hold width * height
// palette entries, because WriteGif finds line y at offset y * width.
struct GifFrame
{
    int left, top, width, height;
    std::vector<GifPixelType> indices; // row by row
};

// Writes all frames with one global palette of at most 256 colours. More than one frame makes the
// file an animation.
void WriteGif(const std::string& path,
    int screenWidth,
    int screenHeight,
    const std::vector<Rgb>& palette,
    const std::vector<GifFrame>& frames)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        Fail("cannot write " + path);
    // The table is padded with black to 256 entries because giflib accepts only colour counts that
    // are powers of two.
    std::vector<GifColorType> colours(256, GifColorType { 0, 0, 0 });
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType { palette[i].r, palette[i].g, palette[i].b };
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Must precede the screen descriptor, which writes the version into the file. Animations need
    // the 89a version for their graphics control blocks.
    EGifSetGifVersion(gif, frames.size() > 1);
    if (EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map) == GIF_ERROR)
        Fail("gif screen " + path);
    for (const GifFrame& frame : frames) {
        if (frames.size() > 1) {
            // The control block has to come right before the image it applies to. The delay of 50
            // is in hundredths of a second, so half a second per frame.
            GraphicsControlBlock control = { DISPOSAL_UNSPECIFIED, false, 50, NO_TRANSPARENT_COLOR };
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        }
        // No interlacing and no local colour map, so the indices refer to the global palette.
        if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr) == GIF_ERROR)
            Fail("gif image " + path);
        for (int y = 0; y < frame.height; ++y) {
            // giflib's line function takes a non-const pointer, hence the cast.
            auto* line = const_cast<GifPixelType*>(
                frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width));
            if (EGifPutLine(gif, line, frame.width) == GIF_ERROR)
                Fail("gif line " + path);
        }
    }
    GifFreeMapObject(map);
    // Closing writes the GIF trailer and releases the handle, so it has to succeed for the file to
    // be complete.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        Fail("gif close " + path);
    // giflib creates its files private to the user; fixtures are plain files.
    ::chmod(path.c_str(), 0644);
}

// Calls `index` with coordinates relative to the frame, not the screen, in the row order WriteGif
// reads.
GifFrame Frame(int left, int top, int width, int height, GifPixelType (*index)(int x, int y, int w, int h))
{
    GifFrame frame { left, top, width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.indices.push_back(index(x, y, width, height));
    return frame;
}

// A placeable metafile of `width` x `height` units at 96 units per inch (so as many pixels),
// white, with filled rectangles in the given colours and no outline.
struct WmfRect
{
    int left, top, right, bottom;
    Rgb colour;
};

// Records are collected first because the metafile header, which precedes them in the file, states
// their total size and the largest one. Everything is kept as 16-bit words and turned into bytes
// at the end.
void WriteWmf(const std::string& path, int width, int height, const std::vector<WmfRect>& rects)
{
    std::vector<std::uint16_t> words;
    // 32-bit values are stored low word first.
    auto put32 = [&words](std::uint32_t v) {
        words.push_back(static_cast<std::uint16_t>(v & 0xFFFF));
        words.push_back(static_cast<std::uint16_t>(v >> 16));
    };
    // Red goes into the lowest byte: Skin (200, 150, 100) becomes 0x006496C8, which the brush
    // record carries as the words 0x96C8 and 0x0064.
    auto colourRef = [](Rgb c) { return static_cast<std::uint32_t>(c.r | (c.g << 8) | (c.b << 16)); };
    std::vector<std::uint16_t> records;
    std::uint32_t maxRecord = 0;
    auto record = [&records, &maxRecord](std::uint16_t function, const std::vector<std::uint16_t>& params) {
        // A record's size is counted in words and includes its own three header words, so a
        // rectangle with four parameters has size 7.
        const std::uint32_t size = 3 + static_cast<std::uint32_t>(params.size());
        maxRecord = std::max(maxRecord, size);
        records.push_back(static_cast<std::uint16_t>(size & 0xFFFF));
        records.push_back(static_cast<std::uint16_t>(size >> 16));
        records.push_back(function);
        records.insert(records.end(), params.begin(), params.end());
    };
    // Metafile records hold their parameters in reverse order of the drawing call, so y comes
    // before x and, below, bottom and right before top and left.
    record(0x020B, { 0, 0 }); // SETWINDOWORG y, x
    record(0x020C, { static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width) }); // SETWINDOWEXT y, x
    record(0x02FA, { 5, 0, 0, 0, 0 }); // CREATEPENINDIRECT null pen
    record(0x012D, { 0 }); // SELECTOBJECT pen
    // A new object takes the lowest free slot: the pen gets 0 and each brush gets 1. Since every
    // brush is deleted before the next is created, two slots are enough for any number of
    // rectangles.
    std::uint16_t objects = 1;
    for (const WmfRect& r : rects) {
        const std::uint32_t c = colourRef(r.colour);
        record(0x02FC,
            { 0, static_cast<std::uint16_t>(c & 0xFFFF), static_cast<std::uint16_t>(c >> 16), 0 }); // solid brush
        record(0x012D, { 1 }); // select it
        record(0x041B,
            { static_cast<std::uint16_t>(r.bottom),
                static_cast<std::uint16_t>(r.right),
                static_cast<std::uint16_t>(r.top),
                static_cast<std::uint16_t>(r.left) }); // RECTANGLE
        record(0x01F0, { 1 }); // DELETEOBJECT brush
        objects = 2;
    }
    record(0x0000, {}); // EOF

    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    put32(0x9AC6CDD7);
    words.push_back(0);
    words.push_back(0);
    words.push_back(0);
    // Right and bottom edge of the bounding box, after its left and top of 0.
    words.push_back(static_cast<std::uint16_t>(width));
    words.push_back(static_cast<std::uint16_t>(height));
    words.push_back(96);
    put32(0);
    // The checksum is the exclusive or of the ten words before it, so it must be taken before
    // anything else is appended.
    std::uint16_t checksum = 0;
    for (std::uint16_t w : words)
        checksum ^= w;
    words.push_back(checksum);
    // Metafile header: disk file, 9 words, version 3.0, size in words, objects, largest record.
    words.push_back(1);
    words.push_back(9);
    words.push_back(0x0300);
    // The size leaves out the placeable header. With one rectangle the records take 47 words,
    // which gives 56.
    put32(9 + static_cast<std::uint32_t>(records.size()));
    words.push_back(objects);
    put32(maxRecord);
    words.push_back(0);
    words.insert(words.end(), records.begin(), records.end());

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        Fail("cannot write " + path);
    for (std::uint16_t w : words) {
        // Splitting each word by hand gives little-endian files whatever the byte order of the
        // machine.
        const unsigned char bytes[2] = { static_cast<unsigned char>(w & 0xFF), static_cast<unsigned char>(w >> 8) };
        std::fwrite(bytes, 1, 2, file);
    }
    std::fclose(file);
}

// Assembles the complete file in memory: a 14-byte file header, a 40-byte information header, then
// the rows.
void WriteBmp(const std::string& path, int width, int height, Painter paint)
{
    // Rows are padded to a multiple of 4 bytes: a width of 3 gives 9 pixel bytes and a stride of
    // 12, while a width of 120 needs no padding. The buffer starts as zeros, so padding and unset
    // header fields, compression among them, are 0.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> bytes(54 + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    auto put = [&bytes](std::size_t at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<std::uint32_t>(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A positive height means the bottom row is stored first, so with 90 rows file row 0
            // is painted from picture row 89.
            const Rgb c = paint(x, height - 1 - y, width, height);
            unsigned char* p = bytes.data() + 54 + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride)
                + static_cast<std::size_t>(x) * 3;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        Fail("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// At width 20 columns 0 to 9 are Skin, exactly half of the picture.
Rgb LeftHalfSkin(int x, int, int width, int)
{
    return x < width / 2 ? Skin : Blue;
}
// Grey 160 lies inside the skin box and grey 40 outside it, so the left half counts here too.
Rgb GreyHalves(int x, int, int width, int)
{
    return x < width / 2 ? Rgb { 160, 160, 160 } : Rgb { 40, 40, 40 };
}
Rgb FlatSkin(int, int, int, int)
{
    return Skin;
}

// An ellipse of skin tone on a blue-green background: about 40 per cent of the picture.
Rgb SkinEllipse(int x, int y, int width, int height)
{
    // Semi-axes are 0.38 of the width and 0.42 of the height, for example 45.6 and 37.8 pixels at
    // 120 x 90.
    const double dx = (x - width / 2.0) / (width * 0.38);
    const double dy = (y - height / 2.0) / (height * 0.42);
    if (dx * dx + dy * dy <= 1.0)
        return Rgb {
            // Multiplying before the integer division keeps the shading; y / height alone would be
            // 0. Over 90 rows red falls from 210 to 191, and blue rises from 110 to at most 129,
            // all inside the skin box.
            static_cast<std::uint8_t>(210 - y * 20 / height), 160, static_cast<std::uint8_t>(110 + x * 20 / width)
        };
    return Rgb { 40, static_cast<std::uint8_t>(90 + y * 60 / height), 160 };
}

// Since x is below the width the result stays below 255: column 255 of 256 gives 254. Blue is
// always inside the skin box, so red and green alone decide which part counts.
Rgb Gradient(int x, int y, int width, int height)
{
    return Rgb { static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height), 128 };
}

// Blue 230 and red 90 are both outside the skin box, so no painted pixel counts as skin.
Rgb Sky(int, int y, int, int height)
{
    return Rgb { 90, static_cast<std::uint8_t>(140 + y * 60 / height), 230 };
}

GifPixelType AllZero(int, int, int, int)
{
    return 0;
}
GifPixelType AllOne(int, int, int, int)
{
    return 1;
}

// Rings are 6 pixels wide and cycle through palette entries 0, 1 and 2. A pixel 20 away from the
// centre is in ring 3 and gets entry 0 again.
GifPixelType Rings(int x, int y, int width, int height)
{
    const double dx = x - width / 2.0;
    const double dy = y - height / 2.0;
    const int ring = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 6.0);
    return static_cast<GifPixelType>(ring % 3 == 0 ? 0 : ring % 3);
}

} // namespace

// Both folders must already exist, since opening a file does not create them. Files of the same
// names are overwritten.
int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: keldalib_make_pictures <tests/data folder> <samples folder>");
    const std::string data = argv[1];
    const std::string samples = argv[2];

    // Test fixtures.
    WriteJpeg(data + "/colour.jpg", 20, 10, false, LeftHalfSkin);
    WriteJpeg(data + "/grey.jpg", 20, 10, true, GreyHalves);
    // The frame covers columns 5 to 14 of a screen 20 wide, so the frame and the screen differ in
    // size and origin.
    WriteGif(data + "/smallframe.gif", 20, 10, { Skin, Blue }, { Frame(5, 0, 10, 10, AllZero) });
    // The first frame is all Skin and the second all Blue, so the colour shows which frame a
    // reader has taken.
    WriteGif(
        data + "/animated.gif", 10, 10, { Skin, Blue }, { Frame(0, 0, 10, 10, AllZero), Frame(0, 0, 10, 10, AllOne) });
    WriteWmf(data + "/halfskin.wmf", 40, 20, { { 0, 0, 20, 20, Skin } });

    // Sample pictures.
    WriteBmp(samples + "/flat_skin_tone.bmp", 128, 96, FlatSkin);
    WriteBmp(samples + "/skin_ellipse.bmp", 120, 90, SkinEllipse);
    WriteJpeg(samples + "/skin_ellipse.jpg", 320, 240, false, SkinEllipse, 90);
    WriteJpeg(samples + "/gradient.jpg", 256, 192, false, Gradient, 90);
    WriteGif(samples + "/rings.gif", 96, 96, { Skin, Blue, White }, { Frame(0, 0, 96, 96, Rings) });
    // Skin covers 40 x 64 = 2560 of 6144 units; the lower right 56 x 32 are left unpainted.
    WriteWmf(samples + "/blocks.wmf", 96, 64, { { 0, 0, 40, 64, Skin }, { 40, 0, 96, 32, Blue } });
    WriteJpeg(samples + "/sky.jpeg", 200, 120, false, Sky, 90);
    return 0;
}
