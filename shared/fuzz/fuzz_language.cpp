// libFuzzer target for the language file loader: each input is a language file, loaded into a
// text table the way the windowed programs load one (whole values and values cut at NUL), and
// decoded from its 8-bit text; the same bytes also serve as the start-up language choice.
//
// Build and run (clang, from the repository root; configure build/fuzz as keldalib/fuzz/fuzz_picrecog.cpp says):
//   cmake --build build/fuzz --target fuzz_language
//   mkdir -p /tmp/language && build/fuzz/bin/fuzz_language -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix=$PWD/ /tmp/language shared/fuzz/corpus/language
// Without clang the same source is built as a program that replays the corpus (ctest -L fuzz).

#include "shared/ShrdLibLanguage.h"
#include "shared/fuzz/fuzz_scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<LanguageTextEntry> Entries = {
    { "DlgApplicationName", "Fenra", nullptr },
    { "DlgBlockedURLs", "Blocked URLs", "" },
    { "DlgProgramSettings", "Program settings", nullptr },
    { "DlgWorkInProgress", "Work in progress", "Working" },
    { "Language", "English", nullptr },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzScratchFile("fuzz.fnd", data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Every byte becomes at most one character: UTF-8 sequences shrink, code page 1252 stays 1:1.
    const QString decoded = DecodeAnsiText(bytes);
    if (decoded.size() > static_cast<qsizetype>(size))
        std::abort();

    LanguageTextTable table(Entries);
    table.LoadFile(path);
    for (const LanguageTextEntry& entry : Entries) {
        if (table.Text(entry.Key).size() > 2047)
            std::abort();
    }
    // Reading a file costs more than the rest: the other readings take every other input.
    if (size % 2 != 0)
        return 0;
    LanguageTextTable cut(Entries);
    cut.LoadFile(path, LanguageTextEnd::AtNul);
    for (const LanguageTextEntry& entry : Entries) {
        if (cut.Text(entry.Key).contains(QChar(u'\0')))
            std::abort();
    }

    // The bytes as the configuration's value and as the arguments, one per line.
    std::vector<std::string> arguments;
    for (std::size_t begin = 0; begin <= bytes.size();) {
        std::size_t end = bytes.find('\n', begin);
        if (end == std::string_view::npos)
            end = bytes.size();
        arguments.emplace_back(bytes.substr(begin, end - begin));
        begin = end + 1;
    }
    (void)ResolveStartupLanguage(true, std::string(bytes), arguments);
    (void)ReadStartupLanguage(path, arguments);
    return 0;
}
