#include "keldalib/decodeisolated.h"

#include "keldalib/decodeutil.h"
#include "keldalib/picturedecode.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace picture_decode {

namespace {

// What the helper leaves at the start of the shared memory, before the rows.
struct IsolatedResult
{
    int status;
    std::uint32_t width;
    std::uint32_t height;
};
constexpr std::size_t ResultBytes = 64;
constexpr int SharedFd = 3;

const char* FormatArgument(IsolatedFormat format)
{
    switch (format) {
    case IsolatedFormat::Metafile:
        return "wmf";
    case IsolatedFormat::Heif:
        return "heif";
    }
    return "";
}

// Anonymous memory shared with the helper through a descriptor.
class SharedMemory
{
public:
    ~SharedMemory()
    {
        if (m_data != MAP_FAILED)
            ::munmap(m_data, m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Create(std::size_t size)
    {
        m_fd = ::memfd_create("kelda-decode", MFD_CLOEXEC);
        if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return false;
        return Map(size);
    }

    bool Attach(int fd)
    {
        m_fd = fd;
        struct stat st;
        return ::fstat(fd, &st) == 0 && st.st_size > 0 && Map(static_cast<std::size_t>(st.st_size));
    }

    int Fd() const { return m_fd; }
    std::uint8_t* Data() const { return static_cast<std::uint8_t*>(m_data); }
    std::size_t Size() const { return m_size; }

private:
    bool Map(std::size_t size)
    {
        m_size = size;
        m_data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        return m_data != MAP_FAILED;
    }

    int m_fd = -1;
    void* m_data = MAP_FAILED;
    std::size_t m_size = 0;
};

// Writes the decoded rows straight into the shared memory.
class SharedSink final : public PictureSink
{
public:
    SharedSink(SharedMemory& memory, std::uint64_t maxPixels)
        : m_memory(memory)
        , m_maxPixels(maxPixels)
    {
    }

    bool Begin(std::uint32_t width, std::uint32_t height) override
    {
        if (std::uint64_t { width } * height > m_maxPixels)
            return false;
        auto* result = reinterpret_cast<IsolatedResult*>(m_memory.Data());
        result->width = width;
        result->height = height;
        m_width = width;
        return true;
    }
    std::uint8_t* Row(std::uint32_t y) override
    {
        return m_memory.Data() + ResultBytes + static_cast<std::size_t>(y) * m_width * 3;
    }
    bool RowDone(std::uint32_t) override { return true; }

private:
    SharedMemory& m_memory;
    std::uint64_t m_maxPixels;
    std::uint32_t m_width = 0;
};

// Caps the helper's private data at what it has now plus extraBytes; without /proc it runs
// uncapped.
void LimitMemory(std::uint64_t extraBytes)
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

std::string FindDecoderPath()
{
    Dl_info info {};
    std::string module;
    if (::dladdr(reinterpret_cast<void*>(&DecodeIsolatedFile), &info) != 0 && info.dli_fname != nullptr
        && info.dli_fname[0] == '/')
        module = info.dli_fname;
    // Code linked into the program itself is reported under the program's name, which need
    // not be a path: the program file is the one the kernel started.
    char resolved[PATH_MAX];
    if (module.empty() || ::realpath(module.c_str(), resolved) == nullptr) {
        const ssize_t length = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (length <= 0)
            return {};
        resolved[length] = '\0';
    }
    std::string path(resolved);
    path.erase(path.rfind('/') + 1);
    return path + "keldadecode";
}

} // namespace

const char* IsolatedDecoderPath()
{
    // Found once, when first needed; the library's folder does not change while it is loaded.
    static const std::string path = FindDecoderPath();
    return path.c_str();
}

DecodeStatus HandOverRows(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, PictureSink& sink)
{
    if (!sink.Begin(width, height))
        return DecodeStatus::Stopped;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = sink.Row(y);
        // A picture of no width has rows with nothing in them; a sink may give no room for them.
        if (width > 0)
            std::memcpy(row, pixels + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
        if (!sink.RowDone(y))
            return DecodeStatus::Stopped;
    }
    return DecodeStatus::Ok;
}

namespace {

// The helper's environment: the caller's, with glibc's allocator asked to back its large blocks
// with huge pages. A helper lives for one picture, and its decoder touches a hundred megabytes of
// fresh memory for a 12-megapixel photo; with 4-KB pages the page faults alone took a third of
// its time. `tunables` holds the one entry that is not the caller's.
std::vector<char*> HelperEnvironment(std::string& tunables)
{
    constexpr char name[] = "GLIBC_TUNABLES=";
    constexpr std::size_t nameLength = sizeof name - 1;
    std::vector<char*> entries;
    std::string callers;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name, nameLength) == 0)
            callers = *entry + nameLength;
        else
            entries.push_back(*entry);
    }
    tunables = std::string(name) + callers + (callers.empty() ? "" : ":") + "glibc.malloc.hugetlb=1";
    entries.push_back(tunables.data());
    entries.push_back(nullptr);
    return entries;
}

// Runs the helper over the picture readable from `input` and hands its rows to `sink`.
DecodeStatus DecodeIsolatedInput(
    IsolatedFormat format, int input, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxPixels)
{
    SharedMemory shared;
    if (!shared.Create(ResultBytes + maxPixels * 3))
        return DecodeStatus::Damaged;
    auto* result = reinterpret_cast<IsolatedResult*>(shared.Data());
    result->status = static_cast<int>(DecodeStatus::Damaged);

    // The helper's end of a pipe tells when it has ended, however it ends.
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0)
        return DecodeStatus::Damaged;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, done[1], STDOUT_FILENO);
    // What codecs print about damaged data stays off the caller's console.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, shared.Fd(), SharedFd);
    // Nothing else of the caller's reaches the helper, whatever its descriptors' flags.
    posix_spawn_file_actions_addclosefrom_np(&actions, SharedFd + 1);
    const std::string fit = std::to_string(fitPixels);
    const std::string most = std::to_string(maxPixels);
    char* const arguments[] = { const_cast<char*>("keldadecode"), const_cast<char*>(FormatArgument(format)),
        const_cast<char*>(fit.c_str()), const_cast<char*>(most.c_str()), nullptr };
    std::string tunables;
    std::vector<char*> environment = HelperEnvironment(tunables);
    pid_t child = -1;
    const int spawned
        = ::posix_spawn(&child, IsolatedDecoderPath(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(done[1]);
    if (spawned != 0) {
        ::close(done[0]);
        return DecodeStatus::Damaged;
    }
    pollfd waitFor = { done[0], POLLIN, 0 };
    int ready;
    do {
        ready = ::poll(&waitFor, 1, LimitsOf(format).timeoutMs);
    } while (ready < 0 && errno == EINTR);
    ::close(done[0]);
    if (ready <= 0)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (ready <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return DecodeStatus::Damaged;

    const auto decoded = static_cast<DecodeStatus>(result->status);
    const std::uint32_t width = result->width;
    const std::uint32_t height = result->height;
    if (decoded != DecodeStatus::Ok)
        return decoded == DecodeStatus::TooLarge ? DecodeStatus::TooLarge : DecodeStatus::Damaged;
    if (std::uint64_t { width } * height > maxPixels)
        return DecodeStatus::Damaged;
    return HandOverRows(shared.Data() + ResultBytes, width, height, sink);
}

} // namespace

IsolationLimits LimitsOf(IsolatedFormat format)
{
    switch (format) {
    case IsolatedFormat::Metafile:
        // The 32-bit canvas of MaxMetafilePixels (64 MB), the metafile and libwmf's records and
        // fonts fit many times over. Some damaged metafiles make libwmf allocate without end;
        // they fail at this bound instead of taking gigabytes until the helper is killed.
        return { 20000, std::uint64_t { 512 } << 20, MaxMetafileBytes };
    case IsolatedFormat::Heif:
        // A 48-megapixel photo decodes in a second or two and takes about 300 MB (the decoded
        // planes, the converted picture, the codec's frames); the decoder lowers the bound once
        // it knows the announced size. Phones' 200-megapixel photos take a tenth of the input.
        return { 60000, std::uint64_t { 3 } << 30, std::size_t { 512 } << 20 };
    }
    return { 0, 0, 0 };
}

DecodeStatus DecodeIsolatedMemory(IsolatedFormat format,
    const std::uint8_t* data,
    std::size_t size,
    PictureSink& sink,
    std::uint64_t fitPixels,
    std::uint64_t maxPixels)
{
    if (size > LimitsOf(format).maxInputBytes)
        return DecodeStatus::TooLarge;
    const int input = ::memfd_create("kelda-picture", MFD_CLOEXEC);
    if (input < 0)
        return DecodeStatus::Damaged;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closeInput { input };
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(input, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return DecodeStatus::Damaged;
        written += static_cast<std::size_t>(n);
    }
    if (::lseek(input, 0, SEEK_SET) != 0)
        return DecodeStatus::Damaged;
    return DecodeIsolatedInput(format, input, sink, fitPixels, maxPixels);
}

DecodeStatus DecodeIsolatedFile(
    IsolatedFormat format, const char* fileName, PictureSink& sink, std::uint64_t fitPixels, std::uint64_t maxPixels)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are decoded.
    const int input = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (input < 0)
        return DecodeStatus::CannotOpen;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closeInput { input };
    struct stat st;
    if (::fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
        return DecodeStatus::CannotOpen;
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK);
    if (static_cast<std::uint64_t>(st.st_size) > LimitsOf(format).maxInputBytes)
        return DecodeStatus::TooLarge;
    return DecodeIsolatedInput(format, input, sink, fitPixels, maxPixels);
}

void LowerChildMemoryLimit(std::uint64_t extraBytes)
{
    LimitMemory(extraBytes);
}

int RunIsolatedDecoder(IsolatedFormat format, InProcessDecoder decode, std::uint64_t fitPixels, std::uint64_t maxPixels)
{
    const IsolationLimits limits = LimitsOf(format);
    const std::size_t maxInputBytes = limits.maxInputBytes;
    LimitMemory(limits.memoryBytes);
    SharedMemory shared;
    if (!shared.Attach(SharedFd) || shared.Size() < ResultBytes + maxPixels * 3)
        return 2;
    auto* result = reinterpret_cast<IsolatedResult*>(shared.Data());
    result->status = static_cast<int>(DecodeStatus::Damaged);
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        if (data.size() + static_cast<std::size_t>(got) > maxInputBytes) {
            result->status = static_cast<int>(DecodeStatus::TooLarge);
            return 0;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    SharedSink sink(shared, maxPixels);
    const DecodeStatus status = decode(data.data(), data.size(), sink, fitPixels);
    result->status = static_cast<int>(status);
    return 0;
}

} // namespace picture_decode
