#include "fenraw32/fenraw32config.h"

#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibLanguage.h"


BlockerSettings Settings;
std::string ProgramFolder;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view name)
{
    for (const std::string& argument : arguments) {
        if (IsBlockerSwitch(argument, name))
            return true;
    }
    return false;
}

// The order is part of the behaviour: when both forms of a pair are given,
// the one later in this list wins.
const std::vector<BlockerSwitch> kSwitches = {
    { "EXPLORER-", &BlockerSettings::MonitorInternetExplorer, false },
    { "EXPLORER", &BlockerSettings::MonitorInternetExplorer, true },
    { "FIREFOX-", &BlockerSettings::MonitorMozillaFireFox, false },
    { "FIREFOX", &BlockerSettings::MonitorMozillaFireFox, true },
    { "NETSCAPE-", &BlockerSettings::MonitorNetscapeNavigator, false },
    { "NETSCAPE", &BlockerSettings::MonitorNetscapeNavigator, true },
    { "OPERA-", &BlockerSettings::MonitorOpera, false },
    { "OPERA", &BlockerSettings::MonitorOpera, true },
    { "CHROMIUM-", &BlockerSettings::MonitorChromium, false },
    { "CHROMIUM", &BlockerSettings::MonitorChromium, true },
    { "BL-", &BlockerSettings::UseBlackListDetection, false },
    { "BL", &BlockerSettings::UseBlackListDetection, true },
    { "KW-", &BlockerSettings::UseKeyWordDetection, false },
    { "KW", &BlockerSettings::UseKeyWordDetection, true },
    { "UNA", &BlockerSettings::NoActionChosen, true },
    { "UAD", &BlockerSettings::URLDenyAccess, true },
    { "SW", &BlockerSettings::ShowWarningOnBlockedURL, true },
    { "SW-", &BlockerSettings::ShowWarningOnBlockedURL, false },
    { "RP-", &BlockerSettings::StatisticsToLogFile, false },
    { "RP", &BlockerSettings::StatisticsToLogFile, true },
    { "RUN-", &BlockerSettings::RunOnWindowsStart, false },
    { "RUN", &BlockerSettings::RunOnWindowsStart, true },
    { "?", &BlockerSettings::HelpRequested, true },
};

} // namespace

bool IsBlockerSwitch(std::string_view argument, std::string_view name)
{
    return !argument.empty() && argument[0] == '/' && equalsIgnoringCase(argument.substr(1), name);
}

const std::vector<BlockerSwitch>& BlockerSwitches()
{
    return kSwitches;
}

const std::vector<BlockerConfigKey>& BlockerConfigKeys()
{
    static const std::vector<BlockerConfigKey> keys = {
        { "MonitorInternetExplorer", &BlockerSettings::MonitorInternetExplorer },
        { "MonitorMozillaFireFox", &BlockerSettings::MonitorMozillaFireFox },
        { "MonitorNetscapeNavigator", &BlockerSettings::MonitorNetscapeNavigator },
        { "MonitorOpera", &BlockerSettings::MonitorOpera },
        { "MonitorChromium", &BlockerSettings::MonitorChromium },
        { "UseBlackListDetection", &BlockerSettings::UseBlackListDetection },
        { "UseKeyWordDetection", &BlockerSettings::UseKeyWordDetection },
        { "URLDenyAccess", &BlockerSettings::URLDenyAccess },
        { "RunOnWindowsStart", &BlockerSettings::RunOnWindowsStart },
        { "ShowWarningOnBlockedURL", &BlockerSettings::ShowWarningOnBlockedURL },
        { "StatisticsToLogFile", &BlockerSettings::StatisticsToLogFile },
    };
    return keys;
}

bool BlockerFlagFromText(const std::string& value)
{
    return !equalsIgnoringCase(value, "no");
}

bool ReadBlockerConfiguration(const std::string& configFile, BlockerSettings& settings)
{
    const bool exists = IniFileExists(configFile);
    // Read once; an unreadable file is left empty, so every key gets its default.
    std::string content;
    if (exists)
        IniReadText(configFile, content);
    for (const BlockerConfigKey& key : BlockerConfigKeys())
        settings.*key.Field
            = exists ? BlockerFlagFromText(IniFindString(content, LanguageSection, key.Key, "Yes")) : true;
    settings.NoActionChosen = false;
    settings.HelpRequested = false;
    const std::string language
        = exists ? IniFindString(content, LanguageSection, "Language", LanguageBuiltInItem) : std::string();
    settings.Language = ResolveStartupLanguage(exists, language, {});
    return exists;
}

void ApplyBlockerSwitches(const std::vector<std::string>& arguments, BlockerSettings& settings)
{
    for (const BlockerSwitch& rule : kSwitches) {
        if (hasSwitch(arguments, rule.Name))
            settings.*rule.Field = rule.Value;
    }
}

void ApplyLanguageSwitch(const std::vector<std::string>& arguments, BlockerSettings& settings)
{
    const std::string chosen = ResolveStartupLanguage(false, {}, arguments);
    if (!chosen.empty())
        settings.Language = chosen;
}
