#pragma once

// The settings record of both picture scanners, read from "keldaw32.ini" in the
// program folder and then changed by command-line switches.
//
// A switch is "/" followed by one of the program's switch names, in any letter
// case, making up the whole argument. Because Linux paths begin with "/" as well,
// only the program's own switch names count as switches; any other argument is a
// path (or, after the first, ignored).

#include "keldalib/picturetypes.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

enum class ScannerProgram {
    Console, ///< keldaw32c
    Windowed, ///< keldaw32
};

/// Whether each row of keldalib::PictureTypeTable is judged when nothing says otherwise.
constexpr std::array<bool, keldalib::PictureTypeCount> DefaultPictureTypes()
{
    std::array<bool, keldalib::PictureTypeCount> types {};
    for (std::size_t row = 0; row < keldalib::PictureTypeCount; ++row)
        types[row] = keldalib::PictureTypeTable[row].onByDefault;
    return types;
}

/// The probability of Neutral or Drawing from which the windowed scanner may leave a row out.
inline constexpr double DefaultOpinionThreshold = 0.9;

struct ScannerSettings
{
    // Picture types that are judged, one per row of keldalib::PictureTypeTable.
    std::array<bool, keldalib::PictureTypeCount> TestType = DefaultPictureTypes();
    // Action on a suspicious file; the console switches may add report to one other.
    bool ActionReport = true;
    bool ActionRename = false;
    bool ActionDelete = false;
    bool ActionAccessDeny = false;
    // Log: the windowed scanner writes statistics or not; the console scanner appends or overwrites.
    bool StatisticsToLogFile = true;
    bool AppendLog = true;
    bool OverwriteLog = false;
    bool PlaySounds = false;
    bool HelpRequested = false;
    // Threads that judge pictures: 0 as many as the machine has cores, 1 one picture at a time.
    int Threads = 0;
    // Pictures the user marked harmless are judged but not reported; /HARMLESS- shows them again.
    bool PassOverHarmless = true;
    // Suspicious pictures also get the second opinion of a published picture classifier; off
    // unless the configuration file says SecondOpinion=Yes or the switch /OPINION is given.
    bool SecondOpinion = false;
    // Windowed scanner: rows the second opinion calls Neutral or Drawing with at least
    // OpinionThreshold are left out of the report (and not acted on); off unless asked for.
    bool OpinionLeaveOut = false;
    double OpinionThreshold = DefaultOpinionThreshold;
    // Windowed scanner only: filled by its start-up from the language unit.
    std::string LanguageChoice;
    // "*" all local disks, "+" all network filesystems, else a file or folder path; empty finds nothing.
    std::string CurrentLocality;
};

/// The name of the configuration file, looked for in the program folder.
inline constexpr char ScannerSettingsFileName[] = "keldaw32.ini";

/// @return the defaults of @p program, used as a whole when there is no configuration file.
ScannerSettings ScannerDefaults(ScannerProgram program);

/**
 * Sets the fields stored in the configuration file @p iniPath when that file
 * exists; an unreadable file reads as one without keys. Leaves @p settings
 * alone when the file does not exist.
 */
void ReadScannerSettingsFile(const std::string& iniPath, ScannerProgram program, ScannerSettings& settings);

/// The configuration key that turns the second opinion on ("Yes"; anything else is off).
inline constexpr char SecondOpinionKey[] = "SecondOpinion";
/// The configuration keys of the windowed scanner's leaving out ("Yes") and its threshold (a
/// decimal from 0.5 to 1 with a point; anything else is the default).
inline constexpr char OpinionLeaveOutKey[] = "SecondOpinionLeaveOut";
inline constexpr char OpinionThresholdKey[] = "SecondOpinionThreshold";
/// The threshold in @p text, or DefaultOpinionThreshold when it holds no decimal from 0.5 to 1.
[[nodiscard]] double OpinionThresholdFromText(const std::string& text);
/// The threshold as the configuration file keeps it: "0.9", "0.85".
[[nodiscard]] std::string OpinionThresholdText(double threshold);
/// The configuration key of the number of judging threads.
inline constexpr char ThreadsKey[] = "Threads";

/// The library flags of the enabled types beyond the four PICRECOG judges, for PICRECOGEX.
PictureFormats EnabledPictureFormats(const ScannerSettings& settings);

/// @return the row of keldalib::PictureTypeTable under which the scanners judge @p path, or
///         keldalib::PictureTypeCount when its type is not judged (unknown or not enabled).
size_t JudgedPictureType(const ScannerSettings& settings, const std::string& path);

/// Pictures a scan met in one of the types added since the first four, but did not judge because
/// that type is not enabled, counted per type.
class PassedOverPictures
{
public:
    /// Counts @p path when its type is one of those and not enabled in @p settings.
    void Count(const ScannerSettings& settings, const std::string& path);
    [[nodiscard]] size_t Total() const;
    /// The types met with their counts, in table order: "PNG 12, HEIC 40".
    [[nodiscard]] std::string Summary() const;
    /// The switches that enable them: "/PNG /HEIC".
    [[nodiscard]] std::string Switches() const;

private:
    /// The texts @p item makes of the types met, in table order, with @p separator between them.
    std::string Joined(const char* separator, const std::function<std::string(std::size_t)>& item) const;

    std::array<size_t, keldalib::PictureTypeCount> m_counts {};
};

/// The number in a "/THREADS=n" argument (any letter case), or -1 when @p argument is not one;
/// -2 when it is one whose number is missing or not a whole number from 0 to 256.
int ThreadsSwitchValue(const std::string& argument);

/// @return true when @p argument is one of @p program's switches.
bool IsScannerSwitch(ScannerProgram program, const std::string& argument);

/// @return the locality named by the first of @p arguments ("*", "+", a path),
///         empty when there is none or it is a switch.
std::string LocalityFromArguments(ScannerProgram program, const std::vector<std::string>& arguments);

/// Applies @p program's switches among @p arguments in its fixed order, so the later switch of the table wins.
void ApplyScannerSwitches(ScannerProgram program, const std::vector<std::string>& arguments, ScannerSettings& settings);

/**
 * The whole start-up reading: defaults, the configuration file
 * @p programFolder + "keldaw32.ini" (the user's own copy when the programs keep
 * their files in the user's folders), the locality, then the switches.
 * @param arguments the command-line arguments without the program name.
 */
ScannerSettings LoadScannerSettings(
    ScannerProgram program, const std::string& programFolder, const std::vector<std::string>& arguments);
