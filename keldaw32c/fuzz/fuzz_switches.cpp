// libFuzzer target for the scanners' command-line switches: each input is a command line, its
// arguments separated by NUL bytes as the system hands them over. Both programs' readings are
// run, and the order of the arguments must not change what the switches set.
//
// Build and run (clang, from the repository root; configure build/fuzz as keldalib/fuzz/fuzz_picrecog.cpp says):
//   cmake --build build/fuzz --target fuzz_switches
//   mkdir -p /tmp/switches && build/fuzz/bin/fuzz_switches -max_len=1024 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$PWD/ /tmp/switches keldaw32c/fuzz/corpus/switches
// Without clang the same source is built as a program that replays the corpus (ctest -L fuzz).

#include "keldaw32c/keldaw32csettings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

auto Fields(const ScannerSettings& s)
{
    return std::tie(s.TestType[keldalib::PictureBmp],
        s.TestType[keldalib::PictureGif],
        s.TestType[keldalib::PictureJpg],
        s.TestType[keldalib::PictureWmf],
        s.ActionReport,
        s.ActionRename,
        s.ActionDelete,
        s.ActionAccessDeny,
        s.StatisticsToLogFile,
        s.AppendLog,
        s.OverwriteLog,
        s.PlaySounds,
        s.HelpRequested,
        s.LanguageChoice);
}

void Check(ScannerProgram program, const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        (void)IsScannerSwitch(program, argument);
    const std::string locality = LocalityFromArguments(program, arguments);
    if (!arguments.empty() && !locality.empty() && locality != arguments.front())
        std::abort();

    // No program folder: the configuration file is not read, only the switches count.
    const ScannerSettings loaded = LoadScannerSettings(program, std::string(), arguments);
    // The console's "INI-" takes the first argument as it stands, even a switch.
    const bool iniOff = program == ScannerProgram::Console
        && std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
               return a.size() == 5 && a[0] == '/' && (a[1] | 0x20) == 'i' && (a[2] | 0x20) == 'n'
                   && (a[3] | 0x20) == 'i' && a[4] == '-';
           });
    if (loaded.CurrentLocality != (iniOff ? arguments.front() : locality))
        std::abort();

    ScannerSettings forward = ScannerDefaults(program);
    ApplyScannerSwitches(program, arguments, forward);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    ScannerSettings backward = ScannerDefaults(program);
    ApplyScannerSwitches(program, reversed, backward);
    if (Fields(forward) != Fields(backward) || Fields(forward) != Fields(loaded))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            if (i > begin || i < size)
                arguments.emplace_back(text + begin, i - begin);
            begin = i + 1;
        }
    }
    Check(ScannerProgram::Console, arguments);
    Check(ScannerProgram::Windowed, arguments);
    return 0;
}
