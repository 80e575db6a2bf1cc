#pragma once

// The URL blocker's settings record, one instance for the whole run.

#include <string>
#include <string_view>
#include <vector>

struct BlockerSettings
{
    // Stored in fenraw32.ini as Yes/No; on when there is no configuration file.
    bool MonitorInternetExplorer = true;
    bool MonitorMozillaFireFox = true;
    bool MonitorNetscapeNavigator = true;
    bool MonitorOpera = true;
    bool MonitorChromium = true;
    bool UseBlackListDetection = true;
    bool UseKeyWordDetection = true;
    bool URLDenyAccess = true;
    bool ShowWarningOnBlockedURL = true;
    bool RunOnWindowsStart = true;
    bool StatisticsToLogFile = true;

    // Not stored.
    bool NoActionChosen = false;
    bool HelpRequested = false;
    bool MonitoringActive = true;
    bool MainWindowShown = false;

    /// "N/A" for the built-in English texts, a language file name, or empty.
    std::string Language;
};

extern BlockerSettings Settings;

/// The folder of the running program, absolute, with a trailing "/"; set once at start-up.
extern std::string ProgramFolder;

/// Name of the configuration file in ProgramFolder.
inline constexpr char BlockerConfigFileName[] = "fenraw32.ini";

/// Name of the blacklist file: shipped in ProgramFolder, saved by the user beside their configuration file.
inline constexpr char BlacklistFileName[] = "blacklst.txt";

/// One stored Yes/No flag: its key in the configuration file and its field.
struct BlockerConfigKey
{
    const char* Key;
    bool BlockerSettings::*Field;
};

/// The stored Yes/No flags in the order they are read ("MonitorChromium" after "MonitorOpera").
const std::vector<BlockerConfigKey>& BlockerConfigKeys();

/// One command-line switch: its name after "/", the flag it sets and the value it gives.
struct BlockerSwitch
{
    const char* Name;
    bool BlockerSettings::*Field;
    bool Value;
};

/// Whether @p argument is the switch @p name: "/" and then the whole name, in any letter case.
bool IsBlockerSwitch(std::string_view argument, std::string_view name);

/// The switches in the order they are applied (the later of a pair wins).
const std::vector<BlockerSwitch>& BlockerSwitches();

/// A stored Yes/No value: only "no", in any letter case, is off; anything else, empty included, is on.
bool BlockerFlagFromText(const std::string& value);

/**
 * Reads @p configFile into @p settings: every Yes/No flag (a missing key is
 * "Yes") and the "Language" value, turned into the language choice.
 * Without the file every flag is on and the language choice is empty.
 * NoActionChosen and HelpRequested are left off.
 * @return whether the file exists
 */
bool ReadBlockerConfiguration(const std::string& configFile, BlockerSettings& settings);

/**
 * Applies the command-line switches in their fixed order, each looked for among
 * all @p arguments, so the later switch of the list wins whatever the order on
 * the command line. The /lnf= switch is not handled here.
 */
void ApplyBlockerSwitches(const std::vector<std::string>& arguments, BlockerSettings& settings);

/// Applies the /lnf= switches: the last one with a file name sets the language choice.
void ApplyLanguageSwitch(const std::vector<std::string>& arguments, BlockerSettings& settings);
