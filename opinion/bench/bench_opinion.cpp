// Figures for the second opinion, printed in one run:
//  1. the model's time per picture on one core (the goal is at most 30 ms), and the whole
//     opinion on a photo (decoding, resizing, model);
//  2. keldaw32c with /OPINION over a folder of generated suspicious photos, on one thread and on
//     every core, against decoding the same files one after the other with libjpeg alone, and
//     against the same scans without the second opinion;
//  3. of the suspicious verdicts of the skin-tone count on the repository's clean test pictures,
//     the share the second opinion calls Neutral or Drawing: rows a parent need not look at.
// Usage: bench_opinion MODEL SOURCE_DIR KELDAW32C [pictures] [width] [height]
// Temporary files go to $TMPDIR (default /tmp).

#include "keldalib/keldalib.h"
#include "keldalib/tests/formatwriters.h"
#include "keldalib/tests/jpegfloor.h"
#include "opinion/secondopinion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs keldaw32c over `folder` with the given switches, output thrown away; its time in seconds.
double TimeScan(const std::string& keldaw32c, const std::string& folder, const std::vector<std::string>& switches)
{
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "r", stdin);
        std::vector<char*> argv { const_cast<char*>(keldaw32c.c_str()), const_cast<char*>(folder.c_str()) };
        for (const std::string& s : switches)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(keldaw32c.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "keldaw32c ended with status %d\n", status);
    return Seconds(start);
}

void PinToOneCore()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_opinion MODEL SOURCE_DIR KELDAW32C [pictures] [width] [height]\n");
        return 2;
    }
    const std::string model = argv[1];
    const fs::path source = argv[2];
    const std::string keldaw32c = argv[3];
    const int pictures = argc > 4 ? std::atoi(argv[4]) : 40;
    const int width = argc > 5 ? std::atoi(argv[5]) : 1600;
    const int height = argc > 6 ? std::atoi(argv[6]) : 1200;

    // 1. The model alone, and the whole opinion on a photo, on one core.
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    PinToOneCore();
    std::string error;
    Clock::time_point start = Clock::now();
    auto classifier = second_opinion::Classifier::Load(model, error);
    if (!classifier) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("model loaded and checked in %.0f ms (once per scan and judging thread)\n", Seconds(start) * 1000);
    const std::string photo = (source / "opinion/tests/data/pictures/rocket.jpg").string();
    picture_decode::DecodedPicture picture;
    if (!second_opinion::ReadPicturePixels(photo.c_str(), picture, error)) {
        std::fprintf(stderr, "%s: %s\n", photo.c_str(), error.c_str());
        return 1;
    }
    std::vector<float> input(second_opinion::InputValues);
    second_opinion::PrepareInput(picture.pixels.data(), picture.width, picture.height, input.data());
    second_opinion::Opinion opinion;
    for (int i = 0; i < 3; ++i)
        (void)classifier->Run(input.data(), opinion, error);
    constexpr int Runs = 50;
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const Clock::time_point start = Clock::now();
        (void)classifier->Run(input.data(), opinion, error);
        times.push_back(Seconds(start) * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("model on one core: median %.1f ms per picture, fastest %.1f ms, slowest %.1f ms (%d runs; goal at "
                "most 30 ms)\n",
        times[Runs / 2],
        times.front(),
        times.back(),
        Runs);
    start = Clock::now();
    for (int i = 0; i < 10; ++i)
        (void)classifier->ClassifyFile(photo.c_str(), opinion, error);
    std::printf("whole opinion on a %ux%u photo (decode, resize, model) on one core: %.1f ms\n",
        picture.width,
        picture.height,
        Seconds(start) * 100);
    sched_setaffinity(0, sizeof all, &all);

    // 2. The console scanner with the second opinion, against the decode floor.
    const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")
        / ("bench_opinion_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < pictures; ++i) {
        files.push_back((folder / ("photo" + std::to_string(i) + ".jpg")).string());
        // Photo-like, with a skin-toned blob: suspicious to the count, so the opinion is asked each time.
        if (!keldatest::WritePicture(
                keldatest::WrittenFormat::Jpeg,
                files.back(),
                static_cast<std::uint32_t>(width),
                static_cast<std::uint32_t>(height),
                [width, height](std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
                    keldatest::PhotoPixel(
                        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), x, y, rgb);
                },
                error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    // The model lies beside the program; the scan would find it there.
    start = Clock::now();
    for (const std::string& file : files)
        keldatest::DecodeJpegFloor(file);
    const double floor = Seconds(start);
    std::printf(
        "decode floor: %d JPEGs of %dx%d with libjpeg alone, one thread: %.2f s\n", pictures, width, height, floor);
    const int suspicious = static_cast<int>(std::count_if(files.begin(), files.end(), [](const std::string& file) {
        return IsSuspiciousResult(PICRECOGEX(file.c_str(), 0));
    }));
    std::printf("  %d of %d of them are suspicious to the skin-tone count\n", suspicious, pictures);
    for (const char* threads : { "/THREADS=1", "/THREADS=0" }) {
        // No log file: the scan is timed, not its writing, and nothing is left behind.
        const double plain = TimeScan(keldaw32c, folder.string(), { "/INI-", "/RPA-", threads });
        const double withOpinion = TimeScan(keldaw32c, folder.string(), { "/INI-", "/RPA-", "/OPINION", threads });
        std::printf("keldaw32c %s: %.2f s (%.2f x the floor); with /OPINION %.2f s (%.2f x the floor)\n",
            threads,
            plain,
            plain / floor,
            withOpinion,
            withOpinion / floor);
    }
    fs::remove_all(folder);

    // 3. How much review work the second opinion saves on the clean test pictures.
    int judged = 0;
    int flagged = 0;
    int harmless = 0;
    auto service = second_opinion::Classifier::Load(model, error);
    for (const char* set :
        { "samples", "keldalib/tests/data", "keldalib/tests/data/portrait", "opinion/tests/data/pictures" }) {
        std::vector<fs::path> paths;
        for (const fs::directory_entry& entry : fs::directory_iterator(source / set))
            if (entry.is_regular_file())
                paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            const RecognitionResult result = PICRECOGEX(path.c_str(), 0xFFFFFFFFu);
            if (result > 100 && result <= 107)
                continue;
            ++judged;
            if (!IsSuspiciousResult(result))
                continue;
            ++flagged;
            if (service->ClassifyFile(path.c_str(), opinion, error)) {
                const std::size_t top = opinion.TopClass();
                if (top == second_opinion::ClassNeutral || top == second_opinion::ClassDrawing)
                    ++harmless;
            }
        }
    }
    std::printf("clean test pictures: %d judged, %d suspicious to the skin-tone count, of which the second opinion "
                "calls %d Neutral or Drawing (%.0f %%)\n",
        judged,
        flagged,
        harmless,
        flagged ? 100.0 * harmless / flagged : 0.0);
    return 0;
}
