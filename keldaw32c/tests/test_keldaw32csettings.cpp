#include "keldaw32c/keldaw32csettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* NoFile = nullptr;

// A compact picture of the fields a case checks.
std::string Describe(ScannerProgram program, const ScannerSettings& s)
{
    std::string types;
    types += s.TestType[keldalib::PictureBmp] ? "B" : "-";
    types += s.TestType[keldalib::PictureGif] ? "G" : "-";
    types += s.TestType[keldalib::PictureJpg] ? "J" : "-";
    types += s.TestType[keldalib::PictureWmf] ? "W" : "-";
    std::string actions;
    actions += s.ActionReport ? "L" : "";
    actions += s.ActionRename ? "R" : "";
    actions += s.ActionDelete ? "D" : "";
    actions += s.ActionAccessDeny ? "A" : "";
    std::string log = program == ScannerProgram::Console
        ? std::string(s.AppendLog ? "A" : "") + (s.OverwriteLog ? "O" : "")
        : std::string(s.StatisticsToLogFile ? "on" : "off");
    return types + " " + actions + " log:" + log + " al:" + (s.PlaySounds ? "1" : "0")
        + " help:" + (s.HelpRequested ? "1" : "0") + " loc:" + s.CurrentLocality;
}

struct SettingsCase
{
    const char* name;
    ScannerProgram program;
    const char* ini; // content of keldaw32.ini, or NoFile
    std::vector<std::string> arguments;
    const char* expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScannerSettingsRules : public ::testing::TestWithParam<SettingsCase>
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "settings_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern + "/";
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string m_folder;
};

TEST_P(ScannerSettingsRules, ReadFileThenSwitches)
{
    const SettingsCase& c = GetParam();
    if (c.ini != NoFile)
        std::ofstream(m_folder + ScannerSettingsFileName, std::ios::binary) << c.ini;
    const ScannerSettings settings = LoadScannerSettings(c.program, m_folder, c.arguments);
    EXPECT_EQ(Describe(c.program, settings), c.expected);
}

constexpr auto Con = ScannerProgram::Console;
constexpr auto Win = ScannerProgram::Windowed;

INSTANTIATE_TEST_SUITE_P(Cases,
    ScannerSettingsRules,
    ::testing::Values(
        // Defaults and reading rules.
        SettingsCase { "ConsoleDefaultsWithoutFile", Con, NoFile, {}, "BGJW L log:A al:0 help:0 loc:" },
        SettingsCase { "WindowedDefaultsWithoutFile", Win, NoFile, {}, "BGJW L log:on al:0 help:0 loc:" },
        SettingsCase { "FileWithoutKeysPlaysSounds", Con, "", {}, "BGJW L log:A al:1 help:0 loc:" },
        SettingsCase { "SoundsOnlyForYes", Con, "[Windows]\nPlaySounds=1\n", {}, "BGJW L log:A al:0 help:0 loc:" },
        SettingsCase { "SoundsYesInCapitals", Con, "[windows]\nplaysounds=YES\n", {}, "BGJW L log:A al:1 help:0 loc:" },
        SettingsCase { "TypeOffOnlyForNo",
            Con,
            "[Windows]\n*.BMP=1\n*.gif=\n*.JPG=no\n*.WMF=NO\nPlaySounds=No\n",
            {},
            "BG-- L log:A al:0 help:0 loc:" },
        SettingsCase { "ActionAccessDenyAnyCase",
            Win,
            "[Windows]\nActionOnSuspiciousFile=accessdeny\nPlaySounds=No\n",
            {},
            "BGJW A log:on al:0 help:0 loc:" },
        SettingsCase { "UnknownActionReports",
            Win,
            "[Windows]\nActionOnSuspiciousFile=Move\nPlaySounds=No\n",
            {},
            "BGJW L log:on al:0 help:0 loc:" },
        SettingsCase { "StatisticsNoTurnsConsoleLogOff",
            Con,
            "[Windows]\nStatisticsToLogFile=NO\nPlaySounds=No\n",
            {},
            "BGJW L log: al:0 help:0 loc:" },
        SettingsCase { "StatisticsNoWindowed",
            Win,
            "[Windows]\nStatisticsToLogFile=no\nPlaySounds=No\n",
            {},
            "BGJW L log:off al:0 help:0 loc:" },
        // Locality.
        SettingsCase { "LocalityAllDisks", Con, NoFile, { "*" }, "BGJW L log:A al:0 help:0 loc:*" },
        SettingsCase { "LocalityAbsolutePath",
            Con,
            NoFile,
            { "/home/u/Pictures" },
            "BGJW L log:A al:0 help:0 loc:/home/u/Pictures" },
        SettingsCase { "FirstArgumentSwitchGivesNoLocality",
            Con,
            NoFile,
            { "/BMP-", "/home/u" },
            "-GJW L log:A al:0 help:0 loc:" },
        SettingsCase {
            "LanguageSwitchIsNoLocality", Win, NoFile, { "/LNF=/x/de.kld" }, "BGJW L log:on al:0 help:0 loc:" },
        // Switch grammar and precedence.
        SettingsCase { "SmallLettersDisable", Con, NoFile, { "pics", "/bmp-" }, "-GJW L log:A al:0 help:0 loc:pics" },
        SettingsCase { "OnWinsOverOffInEitherOrder",
            Con,
            NoFile,
            { "p", "/BMP", "/BMP-", "/gif-", "/GIF" },
            "BGJW L log:A al:0 help:0 loc:p" },
        SettingsCase { "NotSwitches", Con, NoFile, { "p", "/BMPX", "BMP-", "/" }, "BGJW L log:A al:0 help:0 loc:p" },
        SettingsCase { "SfaAddsReport", Con, NoFile, { "p", "/SFA" }, "BGJW LA log:A al:0 help:0 loc:p" },
        SettingsCase { "RenameFromFileAddsReport",
            Con,
            "[Windows]\nActionOnSuspiciousFile=Rename\n",
            { "p" },
            "BGJW LR log:A al:1 help:0 loc:p" },
        SettingsCase { "SfrWinsOverSfl", Con, NoFile, { "p", "/SFR", "/SFL" }, "BGJW R log:A al:0 help:0 loc:p" },
        SettingsCase { "SfdWinsOverSfr", Con, NoFile, { "p", "/sfd", "/sfr" }, "BGJW D log:A al:0 help:0 loc:p" },
        SettingsCase { "WindowedSfaHasNoExtraReport", Win, NoFile, { "p", "/SFA" }, "BGJW A log:on al:0 help:0 loc:p" },
        SettingsCase { "LogSwitches", Con, NoFile, { "p", "/RPA-", "/RPO", "/AL" }, "BGJW L log:O al:1 help:0 loc:p" },
        SettingsCase { "LogSwitchesOnWin",
            Con,
            NoFile,
            { "p", "/RPA", "/RPA-", "/RPO-", "/RPO" },
            "BGJW L log:AO al:0 help:0 loc:p" },
        SettingsCase { "WindowedLogSwitch", Win, NoFile, { "p", "/RP-", "/AL-" }, "BGJW L log:off al:0 help:0 loc:p" },
        SettingsCase {
            "ConsoleIgnoresWindowedLogSwitch", Con, NoFile, { "p", "/RP-" }, "BGJW L log:A al:0 help:0 loc:p" },
        SettingsCase { "Help", Con, NoFile, { "/?" }, "BGJW L log:A al:0 help:1 loc:" },
        SettingsCase { "IniIgnoresFileKeepsLocality",
            Con,
            "[Windows]\n*.BMP=No\nActionOnSuspiciousFile=Delete\nPlaySounds=Yes\n",
            { "pics", "/INI-" },
            "BGJW L log:A al:0 help:0 loc:pics" },
        SettingsCase {
            "IniTakesFirstArgumentUnchanged", Con, NoFile, { "/INI-" }, "BGJW L log:A al:0 help:0 loc:/INI-" },
        SettingsCase { "IniThenLaterSwitchesApply",
            Con,
            NoFile,
            { "p", "/JPG-", "/INI-", "/SFD" },
            "BG-W D log:A al:0 help:0 loc:p" },
        SettingsCase { "WindowedHasNoIniSwitch",
            Win,
            "[Windows]\n*.BMP=No\nPlaySounds=No\n",
            { "p", "/INI-" },
            "-GJW L log:on al:0 help:0 loc:p" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
