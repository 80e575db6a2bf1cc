#include "keldalib/tempbitmap.h"

#include "keldalib/bitmapreader.h"
#include "keldalib/picrecog.h"
#include "shared/platform/PlatUserFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace keldalib {

namespace {

// Rows decoded between two writes of the temporary bitmap: small enough to be still cached.
constexpr std::uint32_t RowsPerWrite = 32;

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

bool OwnedFolder(const std::string& folder)
{
    struct stat info = {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Makes @p folder and its missing parents with mode 0700, and accepts it only as a real folder
// (not a link) of this user that no one else may enter.
bool MakePrivateFolder(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string TemporaryBitmapPath()
{
    if (::access(".", W_OK | X_OK) == 0)
        return TemporaryBitmap;
    const std::string runtime = PlatAbsoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && OwnedFolder(runtime) && MakePrivateFolder(runtime + "/kelda"))
        return runtime + "/kelda/" + TemporaryBitmap;
    const std::string cache = PlatUserCacheFolder();
    if (!cache.empty() && MakePrivateFolder(cache.substr(0, cache.size() - 1)))
        return cache + TemporaryBitmap;
    return TemporaryBitmap;
}

BitmapFileSink::BitmapFileSink(std::string output)
    : m_output(std::move(output))
{
}

BitmapFileSink::~BitmapFileSink()
{
    Discard();
}

bool BitmapFileSink::OpenUnnamedFile()
{
    const std::string folder = FolderOf(m_output);
    // The unnamed file gets its name through /proc at the end, so it is only used when that works.
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
    }
    // Filesystems without unnamed files: a private name from the start.
    std::string pattern = folder + "/.$$$$$$$$.bmp.XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_tempName = pattern;
    return true;
}

bool BitmapFileSink::PutIntoPlace()
{
    // From the moment the file has a name until it is the output, no signal may end the
    // program: it is held back and arrives when the file is in place or gone.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    bool named = !m_tempName.empty();
    if (!named) {
        const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            std::string name
                = FolderOf(m_output) + "/.$$$$$$$$.bmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
            if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_tempName = std::move(name);
                named = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    const bool closed = ::close(fd) == 0;
    bool placed = named && closed && ::rename(m_tempName.c_str(), m_output.c_str()) == 0;
    if (placed || (named && ::unlink(m_tempName.c_str()) == 0))
        m_tempName.clear();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return placed;
}

void BitmapFileSink::Discard()
{
    StopWriter();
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
    // Sizes must fit the header's signed 32-bit fields, and nothing larger than the store is
    // taken: the file must hold exactly what is counted.
    if (width > INT32_MAX || height > INT32_MAX || static_cast<std::uint64_t>(width) * height > PixelStoreCapacity)
        return false;
    m_width = width;
    m_height = height;
    m_stride = BitmapRowStride(width);
    m_inOrder = true;
    m_nextRow = 0;
    m_rowsWritten = 0;
    FillBitmapHeader(LoadedHeader, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    LoadedPixels = 0;

    // A fresh file of our own: an existing file, or a link planted under the output name, is
    // never opened, only replaced by the rename at the end. It has no name while it is being
    // written, so a program ended in the middle (even by SIGKILL) leaves nothing behind.
    if (!OpenUnnamedFile())
        return false;
    return true;
}

std::uint8_t* BitmapFileSink::Row(std::uint32_t y)
{
    return PixelStore + static_cast<std::size_t>(m_height - 1 - y) * m_width * 3;
}

bool BitmapFileSink::RowDone(std::uint32_t y)
{
    if (y != m_nextRow)
        m_inOrder = false;
    m_nextRow = y + 1;
    if (!m_inOrder || m_nextRow - m_rowsWritten < RowsPerWrite)
        return true;
    // Decoded rows y go to file rows height-1-y: the block just finished is contiguous.
    QueueStoreRows(m_height - m_nextRow, m_nextRow - m_rowsWritten);
    m_rowsWritten = m_nextRow;
    return true;
}

bool BitmapFileSink::WriteStoreRows(std::uint64_t firstFileRow, std::uint64_t count)
{
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    const std::size_t padBytes = static_cast<std::size_t>(m_stride) - rowBytes;
    const std::uint8_t* first = PixelStore + firstFileRow * rowBytes;
    const std::uint64_t offset = BitmapHeaderSize + firstFileRow * m_stride;
    if (padBytes == 0)
        return WriteAllAt(m_fd, first, static_cast<std::size_t>(count * rowBytes), offset);

    static std::uint8_t zeros[4] = { 0, 0, 0, 0 };
    const std::uint64_t rowsPerCall = IOV_MAX / 2;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t batch = std::min(count - done, rowsPerCall);
        iovec vectors[IOV_MAX];
        for (std::uint64_t i = 0; i < batch; ++i) {
            vectors[2 * i] = { const_cast<std::uint8_t*>(first + (done + i) * rowBytes), rowBytes };
            vectors[2 * i + 1] = { zeros, padBytes };
        }
        const ssize_t written
            = ::pwritev(m_fd, vectors, static_cast<int>(2 * batch), static_cast<off_t>(offset + done * m_stride));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (static_cast<std::uint64_t>(written) != batch * m_stride) {
            // A short write: finish the batch row by row; bytes written twice are the same bytes.
            for (std::uint64_t i = 0; i < batch; ++i) {
                const std::uint64_t rowOffset = offset + (done + i) * m_stride;
                if (!WriteAllAt(m_fd, first + (done + i) * rowBytes, rowBytes, rowOffset)
                    || !WriteAllAt(m_fd, zeros, padBytes, rowOffset + rowBytes))
                    return false;
            }
        }
        done += batch;
    }
    return true;
}

void BitmapFileSink::QueueStoreRows(std::uint64_t firstFileRow, std::uint64_t count)
{
    if (!m_writer.joinable()) {
        m_writerStop = false;
        m_writerFailed = false;
        try {
            m_writer = std::thread(&BitmapFileSink::WriterLoop, this);
        } catch (const std::exception&) {
            // No thread to be had: these rows are written with the rest at the end.
            m_inOrder = false;
            return;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.emplace_back(firstFileRow, count);
    }
    m_queueSignal.notify_one();
}

void BitmapFileSink::WriterLoop()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    for (;;) {
        m_queueSignal.wait(lock, [this] { return m_writerStop || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const auto block = m_queue.front();
        m_queue.erase(m_queue.begin());
        lock.unlock();
        const bool ok = WriteStoreRows(block.first, block.second);
        lock.lock();
        if (!ok)
            m_writerFailed = true;
    }
}

bool BitmapFileSink::StopWriter()
{
    if (!m_writer.joinable())
        return true;
    {
        const std::lock_guard<std::mutex> lock(m_queueLock);
        m_writerStop = true;
    }
    m_queueSignal.notify_one();
    m_writer.join();
    m_queue.clear();
    return !m_writerFailed;
}

bool BitmapFileSink::Finish()
{
    if (m_fd < 0)
        return false;
    if (!StopWriter())
        return false;
    bool written = WriteAllAt(m_fd, LoadedHeader.bytes, BitmapHeaderSize, 0);
    if (written) {
        // Rows not written on the way (the last block, or all of them when rows came out of order).
        if (!m_inOrder)
            m_rowsWritten = 0;
        written = WriteStoreRows(0, m_height - m_rowsWritten);
    }
    if (!written || !PutIntoPlace())
        return false;
    LoadedPixels = static_cast<std::size_t>(m_width) * m_height;
    LoadedSampleStep = 1;
    return true;
}

} // namespace keldalib
