/*
 * Checks how the scanner settings come out of keldaw32.ini and the program arguments, for the
 * console and the windowed program. Each table row writes its file into a fresh temporary folder,
 * calls LoadScannerSettings on it and compares the result, flattened into one line of text by
 * Describe, with the expected line. Further tests look at the parts around that: which arguments
 * count as switches, how pictures of switched-off types are counted and reported, and how the
 * opinion threshold is read and written.
 */
#include "keldaw32c/keldaw32csettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Null means that no file is written at all, which differs from an empty text. With "" the file
// exists without keys and sounds come out on (al:1); without a file they stay off (al:0).
constexpr const char* NoFile = nullptr;

// A compact picture of the fields a case checks.
std::string Describe(ScannerProgram program, const ScannerSettings& s)
{
    // One fixed position for each of the four types, with a dash for off, so "BG--" reads as BMP
    // and GIF on, JPG and WMF off.
    std::string types;
    types += s.TestType[keldalib::PictureBmp] ? "B" : "-";
    types += s.TestType[keldalib::PictureGif] ? "G" : "-";
    types += s.TestType[keldalib::PictureJpg] ? "J" : "-";
    types += s.TestType[keldalib::PictureWmf] ? "W" : "-";
    // Actions add a letter only when set, always in the order L, R, D, A. "LR" therefore means
    // report and rename together, while "R" alone means that the report was dropped.
    std::string actions;
    actions += s.ActionReport ? "L" : "";
    actions += s.ActionRename ? "R" : "";
    actions += s.ActionDelete ? "D" : "";
    actions += s.ActionAccessDeny ? "A" : "";
    // The console keeps two independent flags, so its log part can be empty, "A", "O" or "AO". The
    // windowed program is described by its single on/off flag.
    std::string log = program == ScannerProgram::Console
        ? std::string(s.AppendLog ? "A" : "") + (s.OverwriteLog ? "O" : "")
        : std::string(s.StatisticsToLogFile ? "on" : "off");
    // The types added since and the threads show only when they differ from their defaults.
    std::string extra;
    // Starts behind the classic types, which the four letters already cover, and takes the names
    // from the table. Each type that is on adds its name with a leading space, as in " +PNG +HEIC
    // +TIF".
    for (std::size_t row = keldalib::ClassicPictureTypes; row < keldalib::PictureTypeCount; ++row) {
        if (s.TestType[row])
            extra += " +" + std::string(keldalib::PictureTypeTable[row].name);
    }
    // A thread count of 0 leaves no trace in the text. The row that overrides Threads=3 with
    // /THREADS=0 thus expects a line with no threads part.
    if (s.Threads != 0)
        extra += " threads:" + std::to_string(s.Threads);
    if (s.SecondOpinion)
        extra += " opinion";
    // The locality is followed directly by the extras, each of which brings its own leading space.
    // With no locality and WMF-era defaults the line simply ends in "loc:".
    return types + " " + actions + " log:" + log + " al:" + (s.PlaySounds ? "1" : "0")
        + " help:" + (s.HelpRequested ? "1" : "0") + " loc:" + s.CurrentLocality + extra;
}

// One row of the table: what goes in, and the line Describe must give for it.
struct SettingsCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    ScannerProgram program;
    const char* ini; // content of keldaw32.ini, or NoFile
    // The arguments without the program's own name. The first one has a special place: it is taken
    // as the locality unless it is a switch.
    std::vector<std::string> arguments;
    const char* expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Gives each row a folder of its own, so a settings file written for one row cannot be read by
// another.
class ScannerSettingsRules : public ::testing::TestWithParam<SettingsCase>
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string that ends in them.
        std::string pattern = (fs::temp_directory_path() / "settings_test_XXXXXX").string();
        // A failure here ends SetUp, and GoogleTest then skips the test body, so no row runs
        // without its folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The slash is needed because the file name is appended as plain text, not joined as a
        // path.
        m_folder = pattern + "/";
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string m_folder;
};

TEST_P(ScannerSettingsRules, ReadFileThenSwitches)
{
    const SettingsCase& c = GetParam();
    // The comparison is between pointers, so a row with "" still gets an empty file. The stream is
    // a temporary that closes at the end of the statement, which puts the content on disk before
    // the settings are loaded.
    if (c.ini != NoFile)
        std::ofstream(m_folder + ScannerSettingsFileName, std::ios::binary) << c.ini;
    const ScannerSettings settings = LoadScannerSettings(c.program, m_folder, c.arguments);
    EXPECT_EQ(Describe(c.program, settings), c.expected);
}

constexpr auto Con = ScannerProgram::Console;
constexpr auto Win = ScannerProgram::Windowed;

// Rows whose file lacks PlaySounds expect al:1, which is why many files set it to No. Precedence
// differs by switch. For types and logs on beats off in either order, for the second opinion off
// beats on, and for threads the last valid number counts: with 3 in the file, /threads=1 gives 1,
// /THREADS=8 gives 8, and x, 300 and the empty value change nothing, so 8 remains. /INI- drops
// what the file said but not the switches before it: /JPG- ahead of it still turns JPG off.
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
            "-GJW L log:on al:0 help:0 loc:p" },
        // The types added since: off unless a key or a switch says, by the same reading rule.
        SettingsCase { "NewTypesByKeys",
            Win,
            "[Windows]\n*.png=yes\n*.WEBP=No\n*.HEIC=\n*.tif=1\n",
            {},
            "BGJW L log:on al:1 help:0 loc: +PNG +HEIC +TIF" },
        SettingsCase { "NewTypesBySwitches",
            Con,
            "[Windows]\n*.PNG=Yes\n",
            { "p", "/png-", "/WEBP", "/AVIF-", "/AVIF", "/JPEG" },
            "BGJW L log:A al:1 help:0 loc:p +WEBP +AVIF +JPEG" },
        SettingsCase { "NewTypesAfterIni", Con, "[Windows]\n*.PNG=Yes\n", { "p", "/INI-", "/TIF" },
            "BGJW L log:A al:0 help:0 loc:p +TIF" },
        SettingsCase { "NewTypeSwitchOnWindowed", Win, NoFile, { "/HEIC" }, "BGJW L log:on al:0 help:0 loc: +HEIC" },
        // Threads: the key and the switch, for both; the last good switch wins.
        SettingsCase { "ThreadsKey", Win, "[Windows]\nThreads=3\n", {}, "BGJW L log:on al:1 help:0 loc: threads:3" },
        SettingsCase { "ThreadsKeyNoNumber", Con, "[Windows]\nThreads=-2\n", {}, "BGJW L log:A al:1 help:0 loc:" },
        SettingsCase { "ThreadsSwitchWins",
            Con,
            "[Windows]\nThreads=3\n",
            { "p", "/threads=1", "/THREADS=8", "/THREADS=x", "/THREADS=300", "/THREADS=" },
            "BGJW L log:A al:1 help:0 loc:p threads:8" },
        SettingsCase { "ThreadsSwitchZeroIsAutomatic", Con, "[Windows]\nThreads=3\n", { "p", "/THREADS=0" },
            "BGJW L log:A al:1 help:0 loc:p" },
        SettingsCase { "ThreadsSwitchOnWindowed", Win, NoFile, { "/THREADS=2" }, "BGJW L log:on al:0 help:0 loc: threads:2" },
        // The second opinion: on only for the key's "Yes" or the switch; of both switches the
        // one that turns it off wins.
        SettingsCase { "OpinionKey", Win, "[Windows]\nSecondOpinion=yes\n", {}, "BGJW L log:on al:1 help:0 loc: opinion" },
        SettingsCase { "OpinionKeyOnlyForYes", Con, "[Windows]\nSecondOpinion=1\n", {}, "BGJW L log:A al:1 help:0 loc:" },
        SettingsCase { "OpinionSwitch", Con, NoFile, { "p", "/opinion" }, "BGJW L log:A al:0 help:0 loc:p opinion" },
        SettingsCase { "OpinionSwitchOff", Win, "[Windows]\nSecondOpinion=Yes\n", { "/OPINION-" },
            "BGJW L log:on al:1 help:0 loc:" },
        SettingsCase { "OpinionBothSwitchesOff", Con, NoFile, { "p", "/OPINION-", "/OPINION" }, "BGJW L log:A al:0 help:0 loc:p" },
        SettingsCase { "OpinionAfterIni", Con, "[Windows]\nSecondOpinion=Yes\n", { "p", "/INI-" },
            "BGJW L log:A al:0 help:0 loc:p" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScannerSwitches, TypesAndThreadsAreSwitches)
{
    // Mixes plain and minus forms and both letter cases, and expects the same answer for both
    // programs.
    for (const char* argument : { "/PNG", "/png-", "/WEBP", "/HEIC-", "/AVIF", "/TIF", "/JPEG-", "/BMP" }) {
        EXPECT_TRUE(IsScannerSwitch(ScannerProgram::Console, argument)) << argument;
        EXPECT_TRUE(IsScannerSwitch(ScannerProgram::Windowed, argument)) << argument;
    }
    EXPECT_TRUE(IsScannerSwitch(ScannerProgram::Console, "/THREADS=4"));
    EXPECT_TRUE(IsScannerSwitch(ScannerProgram::Windowed, "/THREADS=4"));
    // A malformed number is still the threads switch, named as such and ignored.
    EXPECT_TRUE(IsScannerSwitch(ScannerProgram::Console, "/Threads=x"));
    // Near misses: a letter too many, a doubled minus, a missing number part and a missing slash.
    // /TIFF is refused too, although files ending in .tiff are counted under TIF below.
    for (const char* argument : { "/PNGX", "/TIFF", "/JPEG--", "/THREADS", "PNG" })
        EXPECT_FALSE(IsScannerSwitch(ScannerProgram::Console, argument)) << argument;
}

TEST(PassedOverPictures, CountsTheNewTypesThatAreOff)
{
    // Default settings leave the newer types off, so only WEBP has to be switched on to show that
    // a type in use is not counted.
    ScannerSettings settings;
    settings.TestType[5] = true; // WEBP is on
    PassedOverPictures passedOver;
    for (const char* path : { "/a/x.png", "/a/Y.PNG", "/a/z.webp", "/a/h.heif", "/a/h.HEIC", "/a/t.tiff", "/a/p.jpeg",
             "/a/q.jfif", "/a/b.bmp", "/a/n.txt", "/a.png/file" })
        passedOver.Count(settings, path);
    // Two png, two heif/heic, one tiff, and jpeg plus jfif make 7. Left out are the webp file, the
    // classic bmp, the txt file and "/a.png/file", where the dot belongs to the folder and not to
    // the file name.
    EXPECT_EQ(passedOver.Total(), 7u);
    // Several endings share one entry, letter case does not matter, and types with no file counted
    // are not listed.
    EXPECT_EQ(passedOver.Summary(), "PNG 2, HEIC 2, TIF 1, JPEG 2");
    // The same types in the form the user would pass to turn them on.
    EXPECT_EQ(passedOver.Switches(), "/PNG /HEIC /TIF /JPEG");
    EXPECT_EQ(PassedOverPictures().Summary(), "");
}

} // namespace

// The leaving-out threshold of the configuration file: a decimal from 0.5 to 1 with a point;
// anything else is the default, and it is written back without trailing zeros.
TEST(OpinionThreshold, ReadAndWrittenAsTheFileKeepsIt)
{
    // Both ends of the range are accepted, while 0.49 and 1.01 just miss it. "0.8x" shows that the
    // whole text must be a number: the valid beginning 0.8 is not used.
    const std::pair<const char*, double> read[] = {
        { "0.85", 0.85 },
        { "1", 1.0 },
        { "0.5", 0.5 },
        { "0.49", DefaultOpinionThreshold },
        { "1.01", DefaultOpinionThreshold },
        { "0,8", DefaultOpinionThreshold },
        { "high", DefaultOpinionThreshold },
        { "", DefaultOpinionThreshold },
        { "0.8x", DefaultOpinionThreshold },
    };
    // Compares doubles exactly, so the parsed value must be the same double as the literal, not
    // merely close to it.
    for (const auto& [text, value] : read)
        EXPECT_EQ(OpinionThresholdFromText(text), value) << text;
    EXPECT_EQ(OpinionThresholdText(0.9), "0.9");
    EXPECT_EQ(OpinionThresholdText(0.85), "0.85");
    // A whole number loses its point together with the zeros.
    EXPECT_EQ(OpinionThresholdText(1.0), "1");
    EXPECT_EQ(OpinionThresholdText(0.5), "0.5");
}
