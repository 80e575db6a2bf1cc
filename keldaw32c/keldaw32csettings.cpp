/*
 * Builds a scanner's settings in layers: built-in defaults, then the configuration file, then the
 * command-line switches, each overriding the one before. LoadScannerSettings runs these steps in
 * order, and both programs share them, with ScannerProgram choosing the log fields and the switch
 * names. Picture types are addressed by their row in keldalib::PictureTypeTable, and that same
 * index is used for TestType and for the counts of PassedOverPictures. Recognising a switch and
 * applying it are separate steps: IsScannerSwitch decides whether the first argument is a path,
 * while ApplyScannerSwitches looks up each name by itself.
 */
#include "keldaw32c/keldaw32csettings.h"

#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/platform/PlatFiles.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string_view>

namespace {

constexpr char Section[] = "Windows";

// Compares without copying either text: the switches are tested one name at a time against
// every argument.
bool SameText(std::string_view a, std::string_view other)
{
    // The sizes must be compared first, because this form of std::equal reads as many characters
    // from the second text as the first one has.
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
        // Folds A to Z only, so the result does not depend on the locale that main sets, and the
        // bytes of non-ASCII characters must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Switches other than the picture types', which come from the type table.
constexpr const char* ConsoleSwitches[] = {
    "INI-",
    "HARMLESS-",
    "HARMLESS",
    "OPINION-",
    "OPINION",
    "SFL",
    "SFR",
    "SFD",
    "SFA",
    "RPA-",
    "RPA",
    "RPO-",
    "RPO",
    "AL-",
    "AL",
    "?",
};

// A name listed here is only recognised; its effect lies in ApplyScannerSwitches. A switch added
// there but not here would be taken for a path when it is the first argument.
constexpr const char* WindowedSwitches[] = {
    "HARMLESS-",
    "HARMLESS",
    "OPINION-",
    "OPINION",
    "SFL",
    "SFR",
    "SFD",
    "SFA",
    "RP-",
    "RP",
    "AL-",
    "AL",
    "?",
};

bool IsLanguageSwitch(const std::string& argument)
{
    // More than five characters means that something follows "/lnf=". A bare "/lnf=" is no switch
    // and, as the first argument, counts as a path.
    return argument.size() > 5 && argument[0] == '/' && SameText(std::string_view(argument).substr(1, 4), "lnf=");
}

// Tells only whether the switch occurs, not where or how often, so the order on the command line
// has no influence on the switches tested this way.
bool Present(const std::vector<std::string>& arguments, std::string_view name)
{
    return std::any_of(arguments.begin(), arguments.end(), [name](const std::string& argument) {
        return !argument.empty() && argument[0] == '/' && SameText(std::string_view(argument).substr(1), name);
    });
}

// A picture type's switch: its name, or its name and "-".
bool IsTypeSwitch(std::string_view name)
{
    if (!name.empty() && name.back() == '-')
        name.remove_suffix(1);
    return std::any_of(std::begin(keldalib::PictureTypeTable), std::end(keldalib::PictureTypeTable),
        [name](const keldalib::PictureTypeRow& row) { return SameText(name, row.name); });
}

// The picture types' switches, "-" form first, for the rows from `first` up to `last`.
void ApplyTypeSwitches(const std::vector<std::string>& arguments, ScannerSettings& s, std::size_t first, std::size_t last)
{
    for (std::size_t row = first; row < last; ++row) {
        const std::string_view name = keldalib::PictureTypeTable[row].name;
        // The "-" form is applied first, so a type given both ways, such as "/PNG- /PNG", ends up
        // enabled.
        if (Present(arguments, std::string(name) + "-"))
            s.TestType[row] = false;
        if (Present(arguments, name))
            s.TestType[row] = true;
    }
}

constexpr std::string_view ThreadsSwitch = "THREADS=";

// Sets all four flags at once, so an action chosen earlier, by the file or by another switch, does
// not stay on beside the new one.
void SetOnlyAction(ScannerSettings& s, bool report, bool rename, bool remove, bool deny)
{
    s.ActionReport = report;
    s.ActionRename = rename;
    s.ActionDelete = remove;
    s.ActionAccessDeny = deny;
}

} // namespace

ScannerSettings ScannerDefaults(ScannerProgram)
{
    // Both programs start from the same values; each reads only its own log fields.
    return ScannerSettings {};
}

void ReadScannerSettingsFile(const std::string& iniPath, ScannerProgram program, ScannerSettings& s)
{
    if (!PlatFileExists(iniPath))
        return;
    // Read once; an unreadable file is left empty, so every key gets its default.
    std::string content;
    IniReadText(iniPath, content);
    const auto read
        = [&content](const char* key, const char* missing) { return IniFindString(content, Section, key, missing); };
    // For the picture types and the log an unknown value means on; for sounds only "yes" does.
    for (std::size_t row = 0; row < keldalib::PictureTypeCount; ++row) {
        const keldalib::PictureTypeRow& type = keldalib::PictureTypeTable[row];
        const std::string key(type.iniKey);
        s.TestType[row] = !SameText(read(key.c_str(), type.onByDefault ? "Yes" : "No"), "no");
    }

    const std::string action = read("ActionOnSuspiciousFile", "Report");
    if (SameText(action, "rename"))
        SetOnlyAction(s, false, true, false, false);
    else if (SameText(action, "delete"))
        SetOnlyAction(s, false, false, true, false);
    else if (SameText(action, "accessdeny"))
        SetOnlyAction(s, false, false, false, true);
    else
        SetOnlyAction(s, true, false, false, false);

    const bool statistics = !SameText(read("StatisticsToLogFile", "Yes"), "no");
    if (program == ScannerProgram::Windowed) {
        // One key serves both programs but lands in different fields. For the console scanner "no"
        // turns appending off, and overwriting can then be turned on only by /RPO.
        s.StatisticsToLogFile = statistics;
    } else {
        s.AppendLog = statistics;
        s.OverwriteLog = false;
    }
    // The default for a missing key differs from the default for a missing file: a file without
    // PlaySounds turns sounds on, while without any file they stay off.
    s.PlaySounds = SameText(read("PlaySounds", "Yes"), "yes");
    s.SecondOpinion = SameText(read(SecondOpinionKey, "No"), "yes");
    s.OpinionLeaveOut = SameText(read(OpinionLeaveOutKey, "No"), "yes");
    s.OpinionThreshold = OpinionThresholdFromText(read(OpinionThresholdKey, ""));
    // Anything but a whole number from 0 up leaves the choice to the machine.
    const std::string threads = read(ThreadsKey, "0");
    s.Threads = 0;
    // The empty test is needed because all_of accepts an empty text, on which stoi would throw.
    // Nine digits give at most 999999999, which fits an int. The limit of 256 that the switch has
    // is not applied here.
    if (!threads.empty() && threads.size() <= 9 && std::all_of(threads.begin(), threads.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        s.Threads = std::stoi(threads);
}

double OpinionThresholdFromText(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars reads a decimal point whatever the locale, and the fixed format takes no
    // exponent.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // Text left over after the number, as in "0.9x", rejects the whole value. The range test is
    // written as a negation so that "nan", which from_chars accepts, fails it too.
    if (text.empty() || error != std::errc() || stop != end || !(value >= 0.5 && value <= 1.0))
        return DefaultOpinionThreshold;
    return value;
}

std::string OpinionThresholdText(double threshold)
{
    // Hundredths are all the settings window offers; trailing zeros are dropped.
    char text[8];
    std::snprintf(text, sizeof text, "%.2f", threshold);
    std::string shown(text);
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

PictureFormats EnabledPictureFormats(const ScannerSettings& settings)
{
    PictureFormats formats = 0;
    for (std::size_t row = 0; row < keldalib::PictureTypeCount; ++row) {
        if (settings.TestType[row])
            formats |= keldalib::PictureTypeTable[row].libraryFlag;
    }
    return formats;
}

size_t JudgedPictureType(const ScannerSettings& settings, const std::string& path)
{
    const std::size_t row = keldalib::PictureTypeRowOf(path);
    // The row is checked before it is used as an index, since an unknown type has no entry in
    // TestType. Unknown and disabled types give the same result.
    return row < keldalib::PictureTypeCount && settings.TestType[row] ? row : keldalib::PictureTypeCount;
}

void PassedOverPictures::Count(const ScannerSettings& settings, const std::string& path)
{
    const std::size_t row = keldalib::PictureTypeRowOf(path);
    // Rows below ClassicPictureTypes are left out, so a disabled type among the first four is
    // never counted here.
    if (row >= keldalib::ClassicPictureTypes && row < keldalib::PictureTypeCount && !settings.TestType[row])
        ++m_counts[row];
}

size_t PassedOverPictures::Total() const
{
    size_t total = 0;
    for (const size_t count : m_counts)
        total += count;
    return total;
}

std::string PassedOverPictures::Summary() const
{
    return Joined(", ", [this](std::size_t row) {
        return std::string(keldalib::PictureTypeTable[row].name) + " " + std::to_string(m_counts[row]);
    });
}

std::string PassedOverPictures::Switches() const
{
    return Joined(" ", [](std::size_t row) { return "/" + std::string(keldalib::PictureTypeTable[row].name); });
}

std::string PassedOverPictures::Joined(
    const char* separator, const std::function<std::string(std::size_t)>& item) const
{
    std::string text;
    for (std::size_t row = 0; row < keldalib::PictureTypeCount; ++row) {
        if (m_counts[row] == 0)
            continue;
        // The separator depends on the text so far, not on the row, because the first type met can
        // be in any row. With nothing counted the result is empty.
        if (!text.empty())
            text += separator;
        text += item(row);
    }
    return text;
}

// Keeps "not this switch" (-1) apart from "this switch with a bad number" (-2). IsScannerSwitch
// accepts both a number and -2, so "/THREADS=abc" is not mistaken for a path, while
// ApplyScannerSwitches ignores it.
int ThreadsSwitchValue(const std::string& argument)
{
    const std::string_view text(argument);
    if (text.size() < 1 + ThreadsSwitch.size() || text[0] != '/'
        || !SameText(text.substr(1, ThreadsSwitch.size()), ThreadsSwitch))
        return -1;
    const std::string_view number = text.substr(1 + ThreadsSwitch.size());
    // At most three digits are taken, which keeps stoi in range: "/threads=8" gives 8, while
    // "/THREADS=300" and "/THREADS=0008" both give -2.
    if (number.empty() || number.size() > 3
        || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -2;
    const int value = std::stoi(std::string(number));
    return value <= 256 ? value : -2;
}

bool IsScannerSwitch(ScannerProgram program, const std::string& argument)
{
    if (argument.size() < 2 || argument[0] != '/')
        return false;
    const std::string_view name = std::string_view(argument).substr(1);
    const auto matches = [&name](const char* known) { return SameText(name, known); };
    if (IsTypeSwitch(name) || ThreadsSwitchValue(argument) != -1)
        return true;
    if (program == ScannerProgram::Console)
        return std::any_of(std::begin(ConsoleSwitches), std::end(ConsoleSwitches), matches);
    return std::any_of(std::begin(WindowedSwitches), std::end(WindowedSwitches), matches) || IsLanguageSwitch(argument);
}

std::string LocalityFromArguments(ScannerProgram program, const std::vector<std::string>& arguments)
{
    // Only the first argument can name the locality. "/home/pictures" matches no switch name and
    // is returned as a path, but after a leading "/SFR" a path is not looked at.
    if (arguments.empty() || IsScannerSwitch(program, arguments[0]))
        return {};
    return arguments[0];
}

void ApplyScannerSwitches(ScannerProgram program, const std::vector<std::string>& arguments, ScannerSettings& s)
{
    const auto has = [&arguments](const char* name) { return Present(arguments, name); };
    // Discards what the file set. The defaults also clear the locality, so it has to be filled
    // again; front() is valid because a switch was found among the arguments.
    if (program == ScannerProgram::Console && has("INI-")) {
        s = ScannerDefaults(program);
        s.CurrentLocality = arguments.front();
    }
    ApplyTypeSwitches(arguments, s, 0, keldalib::ClassicPictureTypes);
    // Of several action switches the last one tested wins: "/SFD /SFR" deletes, whatever their
    // order on the command line.
    if (has("SFL"))
        SetOnlyAction(s, true, false, false, false);
    if (has("SFR"))
        SetOnlyAction(s, false, true, false, false);
    if (has("SFD"))
        SetOnlyAction(s, false, false, true, false);
    if (has("SFA"))
        SetOnlyAction(s, false, false, false, true);
    if (program == ScannerProgram::Console) {
        // Without a rename or delete switch the console scanner always reports.
        if (!has("SFR") && !has("SFD"))
            s.ActionReport = true;
        if (has("RPA-"))
            s.AppendLog = false;
        if (has("RPA"))
            s.AppendLog = true;
        if (has("RPO-"))
            s.OverwriteLog = false;
        // AppendLog is not cleared here, so /RPO on top of the defaults leaves both log flags
        // true.
        if (has("RPO"))
            s.OverwriteLog = true;
    } else {
        if (has("RP-"))
            s.StatisticsToLogFile = false;
        if (has("RP"))
            s.StatisticsToLogFile = true;
    }
    if (has("AL-"))
        s.PlaySounds = false;
    if (has("AL"))
        s.PlaySounds = true;
    if (has("?"))
        s.HelpRequested = true;
    if (has("HARMLESS"))
        s.PassOverHarmless = true;
    // Here the "-" form is tested last and wins when both are given, unlike the picture types, the
    // log and the sounds. OPINION below follows the same order.
    if (has("HARMLESS-"))
        s.PassOverHarmless = false;
    if (has("OPINION"))
        s.SecondOpinion = true;
    if (has("OPINION-"))
        s.SecondOpinion = false;
    // The types added since come after the others, and the number of threads last; of two
    // thread switches the later on the command line wins, one that is no number is ignored.
    ApplyTypeSwitches(arguments, s, keldalib::ClassicPictureTypes, keldalib::PictureTypeCount);
    for (const std::string& argument : arguments) {
        const int threads = ThreadsSwitchValue(argument);
        if (threads >= 0)
            s.Threads = threads;
    }
}

ScannerSettings LoadScannerSettings(
    ScannerProgram program, const std::string& programFolder, const std::vector<std::string>& arguments)
{
    ScannerSettings settings = ScannerDefaults(program);
    // Without a program folder the file is not looked for at all, never in the current folder.
    if (!programFolder.empty())
        ReadScannerSettingsFile(ConfigFilePath(programFolder, ScannerSettingsFileName), program, settings);
    settings.CurrentLocality = LocalityFromArguments(program, arguments);
    // Must come after the file and the locality, since the switches override the one and INI-
    // replaces both.
    ApplyScannerSwitches(program, arguments, settings);
    return settings;
}
