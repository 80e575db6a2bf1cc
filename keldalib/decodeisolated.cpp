#include "keldalib/picturedecode.h"

#include "keldalib/decodeutil.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace picture_decode {

namespace {

// Anonymous memory shared with a child process.
class SharedMapping
{
public:
    SharedMapping() = default;
    ~SharedMapping()
    {
        if (m_data != MAP_FAILED)
            ::munmap(m_data, m_size);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    bool Map(std::size_t size)
    {
        m_size = size;
        m_data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return m_data != MAP_FAILED;
    }
    void* Data() const { return m_data; }

private:
    void* m_data = MAP_FAILED;
    std::size_t m_size = 0;
};

// Caps the child's private data. The pages it shares with its parent already count as its own,
// so the cap is what it has now plus `extraBytes`; without /proc the child runs uncapped.
void LimitChildMemory(std::uint64_t extraBytes)
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[256];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return;
    text[length] = '\0';
    // The sixth field: data and stack, in pages.
    const char* field = text;
    for (int i = 0; i < 5 && field != nullptr; ++i) {
        field = std::strchr(field, ' ');
        field = field == nullptr ? nullptr : field + 1;
    }
    if (field == nullptr)
        return;
    const std::uint64_t pages = std::strtoull(field, nullptr, 10);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    rlimit limit {};
    if (pages == 0 || pageSize <= 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const std::uint64_t wanted = pages * static_cast<std::uint64_t>(pageSize) + extraBytes;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_DATA, &limit);
    }
}

// Runs `work` in a child process, so that input which crashes a decoder or makes it loop ends in
// a failed decoding rather than taking the calling program with it. True when the child finished
// `work` normally within its time.
bool RunIsolated(const IsolationLimits& limits, const std::function<void()>& work)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // The child keeps only its standard streams and its end of the pipe: another thread's
        // pipe, made just before this fork, would otherwise stay open here and hold that
        // thread's decoding up until this child ended.
        const auto keep = static_cast<unsigned int>(pipeFds[1]);
        if (keep > 3)
            ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0U, 0);
        // Codecs print complaints about damaged input; they must not reach the program's
        // console, whose output belongs to the program.
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
            ::close(nowhere);
        }
        LimitChildMemory(limits.memoryBytes);
        work();
        // No exit handlers: they belong to the parent's state.
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The pipe's write end closes when the child ends, however it ends.
    pollfd waitFor = { pipeFds[0], POLLIN, 0 };
    int ready;
    do {
        ready = ::poll(&waitFor, 1, limits.timeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (ready <= 0)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return ready > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a child leaves before the pixels in the shared mapping.
struct IsolatedResult
{
    int status;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowsDone;
};
constexpr std::size_t ResultHeaderBytes = 64;
static_assert(sizeof(IsolatedResult) <= ResultHeaderBytes);

// The child's sink: rows straight into the shared mapping, each counted once.
class MappingSink final : public PictureSink
{
public:
    MappingSink(IsolatedResult& result, std::uint8_t* pixels, std::uint64_t maxPixels)
        : m_result(result)
        , m_pixels(pixels)
        , m_maxPixels(maxPixels)
    {
    }

    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        if (static_cast<std::uint64_t>(width) * height > m_maxPixels)
            return false;
        m_result.width = width;
        m_result.height = height;
        return true;
    }

    std::uint8_t* Row(std::uint32_t y) override
    {
        return m_pixels + static_cast<std::size_t>(y) * m_result.width * 3;
    }

    bool RowDone(std::uint32_t y) override
    {
        if (y >= m_result.height)
            return false;
        ++m_result.rowsDone;
        return true;
    }

private:
    IsolatedResult& m_result;
    std::uint8_t* m_pixels;
    std::uint64_t m_maxPixels;
};

} // namespace

void LowerChildMemoryLimit(std::uint64_t extraBytes)
{
    LimitChildMemory(extraBytes);
}

DecodeStatus HandOverRows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, PictureSink& sink)
{
    if (!sink.Begin(width, height))
        return DecodeStatus::Stopped;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = sink.Row(y);
        if (rowBytes > 0)
            std::memcpy(row, pixels + y * rowBytes, rowBytes);
        if (!sink.RowDone(y))
            return DecodeStatus::Stopped;
    }
    return DecodeStatus::Ok;
}

DecodeStatus DecodeIsolated(PictureSink& sink,
    std::uint64_t maxPixels,
    const IsolationLimits& limits,
    const std::function<DecodeStatus(PictureSink&)>& decode)
{
    SharedMapping shared;
    if (!shared.Map(ResultHeaderBytes + static_cast<std::size_t>(maxPixels) * 3))
        return DecodeStatus::Damaged;
    auto* result = static_cast<IsolatedResult*>(shared.Data());
    std::uint8_t* pixels = static_cast<std::uint8_t*>(shared.Data()) + ResultHeaderBytes;
    *result = { static_cast<int>(DecodeStatus::Damaged), 0, 0, 0 };
    const bool finished = RunIsolated(limits, [&] {
        MappingSink childSink(*result, pixels, maxPixels);
        result->status = static_cast<int>(decode(childSink));
    });
    if (!finished)
        return DecodeStatus::Damaged;
    // The child's outcome is read once and checked: it is data from a process that ran
    // outside input.
    const IsolatedResult outcome = *result;
    switch (static_cast<DecodeStatus>(outcome.status)) {
    case DecodeStatus::Ok:
        break;
    case DecodeStatus::TooLarge:
        return DecodeStatus::TooLarge;
    default:
        // The child's sink refuses only what breaks the decoders' promise.
        return DecodeStatus::Damaged;
    }
    if (static_cast<std::uint64_t>(outcome.width) * outcome.height > maxPixels || outcome.rowsDone != outcome.height)
        return DecodeStatus::Damaged;
    return HandOverRows(pixels, outcome.width, outcome.height, sink);
}

} // namespace picture_decode
