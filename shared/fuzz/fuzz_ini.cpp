// libFuzzer target for the INI reader: each input is an INI file. Its text is searched for fixed
// keys of section "Windows" and for the section and key names the file itself uses. Files cost
// far more than the search, so only one input in 4 (by size) is also written as a file and read
// as the scanner's configuration, and one in 16 gets a key written and read back.
//
// Build and run (clang, from the repository root; configure build/fuzz as keldalib/fuzz/fuzz_picrecog.cpp says):
//   cmake --build build/fuzz --target fuzz_ini
//   mkdir -p /tmp/ini && build/fuzz/bin/fuzz_ini -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$PWD/ /tmp/ini shared/fuzz/corpus/ini
// Without clang the same source is built as a program that replays the corpus (ctest -L fuzz).

#include "keldaw32c/keldaw32csettings.h"
#include "shared/ShrdLibIni.h"
#include "shared/fuzz/fuzz_scratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the INI reader promises about any value it returns.
void CheckValue(const std::string& value, const std::string& defaultValue)
{
    if (value != defaultValue && (value.size() > 2047 || value.find('\n') != std::string::npos))
        std::abort();
}

// Section and key names as the file writes them: from "[...]" lines and before "=".
void NamesOf(const std::string& text, std::vector<std::string>& sections, std::vector<std::string>& keys)
{
    std::size_t begin = 0;
    while (begin < text.size() && sections.size() + keys.size() < 8) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line[0] == '[')
            sections.push_back(
                line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
        else if (line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
        begin = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> sections { "Windows" };
    std::vector<std::string> keys { "Language", "*.BMP", "ActionOnSuspiciousFile", "" };
    NamesOf(text, sections, keys);
    // Each name the file uses is looked up beside the fixed ones, not every pair: a search costs
    // a pass over the whole text.
    for (const std::string& key : keys)
        CheckValue(IniFindString(text, "Windows", key, "\x01missing"), "\x01missing");
    for (std::size_t i = 1; i < sections.size(); ++i)
        CheckValue(IniFindString(text, sections[i], keys[std::min(i, keys.size() - 1)], "\x01missing"), "\x01missing");
    if (size % 4 != 0)
        return 0;

    // Reading the file finds what searching its text finds.
    const std::string path = FuzzScratchFile("fuzz.ini", data, size);
    const std::string language = IniReadString(path, "Windows", "Language", "\x01missing");
    if (language != IniFindString(text, "Windows", "Language", "\x01missing"))
        std::abort();

    ScannerSettings console = ScannerDefaults(ScannerProgram::Console);
    ReadScannerSettingsFile(path, ScannerProgram::Console, console);
    if (size % 16 != 0)
        return 0;
    ScannerSettings windowed = ScannerDefaults(ScannerProgram::Windowed);
    ReadScannerSettingsFile(path, ScannerProgram::Windowed, windowed);

    // A key written reads back as written, and the file's other keys keep their values.
    const std::string before = language;
    if (IniWriteString(path, "Windows", "FuzzWritten", "value")) {
        if (IniReadString(path, "Windows", "FuzzWritten", "") != "value")
            std::abort();
        if (IniReadString(path, "Windows", "Language", "\x01missing") != before)
            std::abort();
    }
    return 0;
}
