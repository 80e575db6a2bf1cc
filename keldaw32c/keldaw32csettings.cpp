#include "keldaw32c/keldaw32csettings.h"

#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/platform/PlatFiles.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

constexpr char Section[] = "Windows";

// Compares without copying either text: the switches are tested one name at a time against
// every argument.
bool SameText(std::string_view a, std::string_view other)
{
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

constexpr const char* ConsoleSwitches[] = {
    "INI-",
    "BMP-",
    "BMP",
    "GIF-",
    "GIF",
    "JPG-",
    "JPG",
    "WMF-",
    "WMF",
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

constexpr const char* WindowedSwitches[] = {
    "BMP-",
    "BMP",
    "GIF-",
    "GIF",
    "JPG-",
    "JPG",
    "WMF-",
    "WMF",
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
    return argument.size() > 5 && argument[0] == '/' && SameText(std::string_view(argument).substr(1, 4), "lnf=");
}

bool Present(const std::vector<std::string>& arguments, const char* name)
{
    return std::any_of(arguments.begin(), arguments.end(), [name](const std::string& argument) {
        return !argument.empty() && argument[0] == '/' && SameText(std::string_view(argument).substr(1), name);
    });
}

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
    s.TestBmp = !SameText(read("*.BMP", "Yes"), "no");
    s.TestGif = !SameText(read("*.GIF", "Yes"), "no");
    s.TestJpg = !SameText(read("*.JPG", "Yes"), "no");
    s.TestWmf = !SameText(read("*.WMF", "Yes"), "no");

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
        s.StatisticsToLogFile = statistics;
    } else {
        s.AppendLog = statistics;
        s.OverwriteLog = false;
    }
    s.PlaySounds = SameText(read("PlaySounds", "Yes"), "yes");
}

bool IsScannerSwitch(ScannerProgram program, const std::string& argument)
{
    if (argument.size() < 2 || argument[0] != '/')
        return false;
    const std::string_view name = std::string_view(argument).substr(1);
    const auto matches = [&name](const char* known) { return SameText(name, known); };
    if (program == ScannerProgram::Console)
        return std::any_of(std::begin(ConsoleSwitches), std::end(ConsoleSwitches), matches);
    return std::any_of(std::begin(WindowedSwitches), std::end(WindowedSwitches), matches) || IsLanguageSwitch(argument);
}

std::string LocalityFromArguments(ScannerProgram program, const std::vector<std::string>& arguments)
{
    if (arguments.empty() || IsScannerSwitch(program, arguments[0]))
        return {};
    return arguments[0];
}

void ApplyScannerSwitches(ScannerProgram program, const std::vector<std::string>& arguments, ScannerSettings& s)
{
    const auto has = [&arguments](const char* name) { return Present(arguments, name); };
    if (program == ScannerProgram::Console && has("INI-")) {
        s = ScannerDefaults(program);
        s.CurrentLocality = arguments.front();
    }
    if (has("BMP-"))
        s.TestBmp = false;
    if (has("BMP"))
        s.TestBmp = true;
    if (has("GIF-"))
        s.TestGif = false;
    if (has("GIF"))
        s.TestGif = true;
    if (has("JPG-"))
        s.TestJpg = false;
    if (has("JPG"))
        s.TestJpg = true;
    if (has("WMF-"))
        s.TestWmf = false;
    if (has("WMF"))
        s.TestWmf = true;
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
}

ScannerSettings LoadScannerSettings(
    ScannerProgram program, const std::string& programFolder, const std::vector<std::string>& arguments)
{
    ScannerSettings settings = ScannerDefaults(program);
    // Without a program folder the file is not looked for at all, never in the current folder.
    if (!programFolder.empty())
        ReadScannerSettingsFile(ConfigFilePath(programFolder, ScannerSettingsFileName), program, settings);
    settings.CurrentLocality = LocalityFromArguments(program, arguments);
    ApplyScannerSwitches(program, arguments, settings);
    return settings;
}
