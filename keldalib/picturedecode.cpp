#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace picture_decode {

std::FILE* OpenRegularFile(const char* fileName)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block; clear the flag anyway so stdio sees a plain descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

namespace {

class MemorySink final : public PictureSink
{
public:
    explicit MemorySink(DecodedPicture& picture)
        : m_picture(picture)
    {
    }

    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * 3;
        if (static_cast<std::uint64_t>(width) * height > MaxPicturePixels)
            return false;
        m_picture.width = width;
        m_picture.height = height;
        // Decoders call this between library calls that must not be unwound through.
        try {
            m_picture.pixels.assign(static_cast<std::size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::uint8_t* Row(std::uint32_t y) override
    {
        return m_picture.pixels.data() + static_cast<std::size_t>(y) * m_picture.width * 3;
    }

    bool RowDone(std::uint32_t) override { return true; }

private:
    DecodedPicture& m_picture;
};

} // namespace

DecodeStatus DecodePictureFile(const char* fileName, PictureFormat format, DecodedPicture& picture)
{
    picture = DecodedPicture {};
    MemorySink sink(picture);
    DecodeStatus status = DecodeStatus::Damaged;
    try {
        switch (format) {
        case PictureFormat::Jpeg:
            status = DecodeJpeg(fileName, sink);
            break;
        case PictureFormat::Gif:
            status = DecodeGif(fileName, sink);
            break;
        case PictureFormat::Metafile:
            status = DecodeMetafile(fileName, sink);
            break;
        }
    } catch (const std::bad_alloc&) {
        status = DecodeStatus::TooLarge;
    }
    if (status != DecodeStatus::Ok)
        picture = DecodedPicture {};
    return status;
}

} // namespace picture_decode
