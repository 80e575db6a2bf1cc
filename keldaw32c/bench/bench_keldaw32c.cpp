// Figures for the console scanner, printed in one run on generated data:
//  1. keldaw32c scanning a folder of large JPEG pictures, on one thread and on as
//     many as the machine has cores, against decoding the same files one after
//     the other with libjpeg alone (default decompression parameters) in one
//     thread, and the scanner's peak memory;
//  2. ListFiles over a tree of 100,000 files against find over the same tree;
//  3. the whole keldaw32c run over that tree (no file in it is a picture) against
//     find -type f, with standard input from /dev/null and from a terminal, and the
//     start-up alone (an empty folder) against find's.
// Usage: bench_keldaw32c [path of keldaw32c] [pictures] [width] [height]
// Temporary files go to $TMPDIR (default /tmp): set it to a tmpfs or a disk folder.

#include "keldalib/tests/jpegfloor.h"
#include "shared/ShrdLibWINFileHandling.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photo-like picture: smooth colour fields, soft shapes and a little noise,
// so the encoder works as hard as on a real photograph.
void WriteJpeg(const std::string& path, int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);

    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const double cx = width * (0.3 + 0.4 * (seed % 5) / 5.0);
    const double cy = height * 0.5;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width;
            const double dy = (y - cy) / height;
            const bool inside = dx * dx + dy * dy < 0.06;
            int r = inside ? 200 : 60 + 120 * x / width;
            int g = inside ? 150 : 90 + 100 * y / height;
            int b = inside ? 110 : 160 - 60 * x / width;
            r += noise(random);
            g += noise(random);
            b += noise(random);
            unsigned char* pixel = &row[static_cast<size_t>(x) * 3];
            pixel[0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            pixel[1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            pixel[2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// @param input a file descriptor for the command's standard input; -1 for /dev/null.
// @param peakKb when given, receives the command's peak resident memory in KB.
int RunQuietly(const std::vector<std::string>& command, const std::string& folder, int input = -1, long* peakKb = nullptr)
{
    std::fflush(stdout); // the child must not print our buffered lines again
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // A terminal as input is made the command's own controlling terminal, as a shell's is.
        if (input >= 0) {
            ::setsid();
            ::ioctl(input, TIOCSCTTY, 0);
            ::dup2(input, STDIN_FILENO);
        } else
            std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (peakKb != nullptr)
        *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename Work> double Best(int rounds, Work work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Seconds(start));
    }
    return best;
}

// The fastest of @p rounds runs of each command, taken in turn, so that a machine
// that slows down or speeds up meanwhile affects both alike.
std::pair<double, double> BestOfPairs(int rounds,
    const std::vector<std::string>& a,
    const std::vector<std::string>& b,
    const std::string& folder,
    int inputA = -1)
{
    double bestA = 1e9;
    double bestB = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        RunQuietly(a, folder, inputA);
        bestA = std::min(bestA, Seconds(start));
        start = Clock::now();
        RunQuietly(b, folder);
        bestB = std::min(bestB, Seconds(start));
    }
    return { bestA, bestB };
}

const char* FilesystemKind(const std::string& path)
{
    struct statfs info
    {
    };
    if (::statfs(path.c_str(), &info) != 0)
        return "unknown";
    return info.f_type == TMPFS_MAGIC ? "tmpfs" : info.f_type == EXT4_SUPER_MAGIC ? "ext2/3/4" : "other";
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scanner = argc > 1 ? argv[1] : KELDAW32C_PATH;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 24;
    const int width = argc > 3 ? std::atoi(argv[3]) : 4000;
    const int height = argc > 4 ? std::atoi(argv[4]) : 3000;

    std::string pattern = (fs::temp_directory_path() / "keldaw32c_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string top = pattern;
    const std::string jpegs = top + "/jpegs";
    const std::string work = top + "/work";
    fs::create_directories(jpegs);
    fs::create_directories(work);

    // 1. Scan against decode.
    std::printf("Generating %d JPEG pictures of %d x %d ...\n", pictures, width, height);
    std::vector<std::string> files;
    uintmax_t bytes = 0;
    for (int i = 0; i < pictures; ++i) {
        files.push_back(jpegs + "/photo" + std::to_string(i) + ".jpg");
        WriteJpeg(files.back(), width, height, static_cast<unsigned>(i));
        bytes += fs::file_size(files.back());
    }
    std::printf("  %.1f MB of JPEG data\n", static_cast<double>(bytes) / 1e6);
    const double decode = Best(3, [&] {
        for (const std::string& file : files)
            keldatest::DecodeJpegFloor(file);
    });
    int scanCode = 0;
    const double scanOne = Best(3, [&] { scanCode = RunQuietly({ scanner, jpegs, "/RPA-", "/THREADS=1" }, work); });
    long peakKb = 0;
    long peakOneKb = 0;
    const double scan = Best(3, [&] { scanCode |= RunQuietly({ scanner, jpegs, "/RPA-" }, work, -1, &peakKb); });
    RunQuietly({ scanner, jpegs, "/RPA-", "/THREADS=1" }, work, -1, &peakOneKb);
    std::printf("JPEG decode alone (libjpeg)    : %8.3f s  (%.1f ms per picture, one thread)\n", decode,
        1000 * decode / pictures);
    std::printf("keldaw32c scan, one thread     : %8.3f s  (%.1f ms per picture, peak %.1f MB)\n", scanOne,
        1000 * scanOne / pictures, peakOneKb / 1024.0);
    std::printf("keldaw32c scan, %2d threads     : %8.3f s  (%.1f ms per picture, peak %.1f MB, exit codes %d)\n",
        static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)), scan, 1000 * scan / pictures, peakKb / 1024.0, scanCode);
    std::printf("  ratio scan / decode, 1 thread: %8.3f  (goal <= 1.05)\n", scanOne / decode);
    std::printf("  ratio scan / decode, all     : %8.3f  (goal <= 0.6)\n", scan / decode);
    // The scanner's own share: start, listing and key polls, with no picture judged.
    const double idle = Best(3, [&] { RunQuietly({ scanner, jpegs, "/RPA-", "/JPG-" }, work); });
    std::printf("keldaw32c judging nothing      : %8.3f s  (start, listing, key polls)\n", idle);

    // 2. Listing against find.
    const std::string tree = top + "/tree";
    std::printf("Generating a tree of 100,000 files (no pictures) in 1,000 folders on %s ...\n", FilesystemKind(top));
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 10; ++b) {
            const std::string folder = tree + "/d" + std::to_string(a) + "/e" + std::to_string(b);
            fs::create_directories(folder);
            for (int c = 0; c < 100; ++c)
                std::ofstream(folder + "/f" + std::to_string(c) + ".txt");
        }
    }
    size_t listed = 0;
    const double list = Best(5, [&] {
        ListFiles(tree, false);
        listed = FoundFiles.size();
    });
    const double find = Best(5, [&] { RunQuietly({ "find", tree, "-type", "f" }, top); });
    std::printf("ListFiles                      : %8.3f s  (%zu files)\n", list, listed);
    std::printf("find -type f                   : %8.3f s\n", find);
    std::printf("  ratio ListFiles / find       : %8.3f  (goal <= 1.3)\n", list / find);

    // 3. The whole program against find, each a process of its own from start to exit.
    const std::vector<std::string> findTree = { "find", tree, "-type", "f" };
    const auto [run, findRun] = BestOfPairs(11, { scanner, tree }, findTree, work);
    std::printf("keldaw32c over the tree        : %8.3f s  (whole run, log written)\n", run);
    std::printf("find -type f                   : %8.3f s\n", findRun);
    std::printf("  ratio keldaw32c / find       : %8.3f  (goal <= 1.3)\n", run / findRun);
    // From a terminal the program looks for the Esc key while it scans.
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        const auto [terminalRun, findAgain] = BestOfPairs(11, { scanner, tree }, findTree, work, slave);
        std::printf("  the same, input a terminal   : %8.3f s  (ratio %.3f)\n", terminalRun, terminalRun / findAgain);
        ::close(slave);
        ::close(master);
    }
    const std::string empty = top + "/empty";
    fs::create_directories(empty);
    const auto [start, findStart] = BestOfPairs(21, { scanner, empty }, { "find", empty, "-type", "f" }, work);
    std::printf("keldaw32c start-up alone       : %8.3f s  (an empty folder)\n", start);
    std::printf("find start-up alone            : %8.3f s\n", findStart);

    fs::remove_all(top);
    return 0;
}
