// kelda-opinion FILE...: the second opinion on each picture file, one tab-separated line per file
// in argument order: the path, the most probable class, then the probabilities of Drawing,
// Hentai, Neutral, Porn and Sexy. A file that cannot be judged gives "path<TAB>error<TAB>message";
// the exit status is then 1. Pictures are judged on every core.

#include "opinion/secondopinion.h"
#include "shared/ShrdLibJudging.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Usage
    = "usage: kelda-opinion FILE...\n"
      "Prints the second opinion (Drawing, Hentai, Neutral, Porn, Sexy) on each picture.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::string_view(argv[1]) == "--help") {
        std::fputs(Usage.data(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::size_t count = static_cast<std::size_t>(argc - 1);
    second_opinion::OpinionService service(second_opinion::DefaultModelPath());
    std::vector<std::optional<second_opinion::Opinion>> opinions(count);
    std::vector<std::string> errors(count);
    JudgingPool pool(count, JudgingThreads(0), [&](std::size_t i) -> std::uint8_t {
        opinions[i] = service.Judge(argv[i + 1], &errors[i]);
        return opinions[i] ? 1 : 0;
    });
    int status = 0;
    for (std::size_t i = 0; i < count; ++i) {
        (void)pool.Take(i);
        const std::string failure = service.TakeLoadFailure();
        if (!failure.empty()) {
            // Without the model no file can be judged; say why once instead of once per file.
            std::fprintf(stderr, "kelda-opinion: %s\n", failure.c_str());
            return 1;
        }
        if (!opinions[i]) {
            std::printf("%s\terror\t%s\n", argv[i + 1], errors[i].c_str());
            status = 1;
            continue;
        }
        const second_opinion::Opinion& opinion = *opinions[i];
        std::printf("%s\t%s", argv[i + 1], second_opinion::ClassNames[opinion.TopClass()].data());
        for (float p : opinion.probabilities)
            std::printf("\t%.6f", static_cast<double>(p));
        std::printf("\n");
        std::fflush(stdout);
    }
    return status;
}
