#include "keldalib/tempbitmap.h"

#include "keldalib/bitmapreader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace keldalib {

namespace {

// Writes every byte the vectors describe, resuming after partial writes; the vectors are
// consumed in the process.
bool WriteVectors(int fd, iovec* vectors, int count)
{
    while (count > 0) {
        const ssize_t written = ::writev(fd, vectors, std::min(count, IOV_MAX));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<std::uint8_t*>(vectors->iov_base) + left;
            vectors->iov_len -= left;
        }
        if (written == 0 && count > 0)
            return false;
    }
    return true;
}

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

BitmapFileSink::BitmapFileSink(std::string output)
    : m_output(std::move(output))
{
}

BitmapFileSink::~BitmapFileSink()
{
    Discard();
}

void BitmapFileSink::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.empty()) {
        ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }
}

bool BitmapFileSink::Begin(std::uint32_t width, std::uint32_t height)
{
    // Sizes must fit the header's signed 32-bit fields and the conversion limit.
    if (width > INT32_MAX || height > INT32_MAX
        || static_cast<std::uint64_t>(width) * height > picture_decode::MaxPicturePixels)
        return false;
    m_width = width;
    m_height = height;
    m_stride = BitmapRowStride(width);
    m_inStore = static_cast<std::uint64_t>(width) * height <= PixelStoreCapacity;
    FillBitmapHeader(LoadedHeader, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    LoadedPixels = 0;

    // A fresh file of our own: an existing file, or a link planted under the output name, is
    // never opened, only replaced by the rename at the end.
    std::string pattern = FolderOf(m_output) + "/.$$$$$$$$.bmp.XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_tempName = pattern;
    if (!m_inStore) {
        // Decoders call this between library calls that must not be unwound through.
        try {
            m_row.assign(static_cast<std::size_t>(m_stride), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

std::uint8_t* BitmapFileSink::Row(std::uint32_t y)
{
    if (m_inStore)
        return PixelStore + static_cast<std::size_t>(m_height - 1 - y) * m_width * 3;
    return m_row.data();
}

bool BitmapFileSink::RowDone(std::uint32_t y)
{
    if (m_inStore)
        return true;
    const std::uint64_t fileRow = m_height - 1 - y;
    if (!WriteAllAt(m_fd, m_row.data(), m_row.size(), BitmapHeaderSize + fileRow * m_stride)) {
        m_failed = true;
        return false;
    }
    // Only the first PixelStoreCapacity pixels in file order are kept for the count.
    const std::uint64_t first = fileRow * m_width;
    if (first < PixelStoreCapacity) {
        const std::uint64_t pixels = std::min<std::uint64_t>(m_width, PixelStoreCapacity - first);
        std::memcpy(PixelStore + first * 3, m_row.data(), static_cast<std::size_t>(pixels * 3));
    }
    return true;
}

bool BitmapFileSink::Finish()
{
    if (m_fd < 0 || m_failed)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    const std::size_t padBytes = static_cast<std::size_t>(m_stride) - rowBytes;
    bool written;
    if (!m_inStore) {
        written = WriteAllAt(m_fd, LoadedHeader.bytes, BitmapHeaderSize, 0);
    } else if (padBytes == 0 || m_height == 0) {
        iovec vectors[2] = { { LoadedHeader.bytes, BitmapHeaderSize }, { PixelStore, rowBytes * m_height } };
        written = WriteVectors(m_fd, vectors, 2);
    } else {
        static std::uint8_t zeros[4] = { 0, 0, 0, 0 };
        iovec vectors[IOV_MAX];
        vectors[0] = { LoadedHeader.bytes, BitmapHeaderSize };
        int count = 1;
        written = true;
        for (std::uint32_t row = 0; row < m_height && written; ++row) {
            vectors[count++] = { PixelStore + static_cast<std::size_t>(row) * rowBytes, rowBytes };
            vectors[count++] = { zeros, padBytes };
            if (count + 2 > IOV_MAX || row + 1 == m_height) {
                written = WriteVectors(m_fd, vectors, count);
                count = 0;
            }
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 || !written)
        return false;
    if (::rename(m_tempName.c_str(), m_output.c_str()) != 0)
        return false;
    m_tempName.clear();
    LoadedPixels = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(m_width) * m_height, PixelStoreCapacity));
    return true;
}

} // namespace keldalib
