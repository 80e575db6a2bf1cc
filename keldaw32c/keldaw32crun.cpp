#include "keldaw32c/keldaw32crun.h"

#include "keldalib/keldalib.h"
#include "opinion/secondopinion.h"
#include "shared/ShrdLibHarmless.h"
#include "shared/ShrdLibJudging.h"
#include "shared/ShrdLibLog.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/ShrdLibWINFileHandling.h"
#include "shared/platform/PlatClock.h"
#include "shared/platform/PlatFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

ScannerSettings Settings;
std::vector<std::string> ReportLines;
int32_t TestedCount = 0;
int32_t SuspiciousCount = 0;
std::ostream* ConsoleErr = &std::cerr;

namespace {
// Read at the start of each run: pictures the user marked harmless are passed over.
HarmlessFilter HarmlessPictures;
} // namespace

namespace {

constexpr int ColourText = 3; // cyan
constexpr int ColourVerdict = 12; // light red
constexpr int KeyEnter = 13;
constexpr int KeyEsc = 27;
constexpr size_t RowWidth = 80;

constexpr char VerdictText[] = "probably pornographic content (";
constexpr char VerdictEnd[] = " % of suspicious pixels)";
constexpr char RenamedText[] = " - File name changed.";
constexpr char NotRenamedText[] = " - File name not changed.";
constexpr char DeletedText[] = " - File deleted.";
constexpr char NotDeletedText[] = " - File not deleted.";

std::ostream& Out()
{
    return *ConsoleOut;
}

std::string Filled(std::string row, size_t width = RowWidth)
{
    if (row.size() < width)
        row.append(width - row.size(), ' ');
    return row;
}

std::string Centred(const std::string& text, size_t width)
{
    const size_t left = text.size() < width ? (width - text.size()) / 2 : 0;
    return Filled(std::string(left, ' ') + text, width);
}

// Rows of exactly 80 columns, each ended as the output needs (ConsoleRow).
void WriteRows(const std::vector<std::string>& rows)
{
    for (const std::string& row : rows)
        Out() << ConsoleRow(row);
}

// Messages of our own go to the error stream, in the terminal's plain colours.
void WriteError(const std::string& text)
{
    ConsolePlainColours();
    *ConsoleErr << "keldaw32c: " << text << '\n';
    ConsoleErr->flush();
    ConsoleRestoreColours();
}

void WriteNoFilesFound()
{
    ConsoleTextColour(ColourVerdict);
    Out() << "No file(s) found. Run program with \"/?\" parameter for help." << '\n';
    ConsoleTextColour(ColourText);
    const std::string prompt = "Press [ENTER] to exit program.\n";
    ConsolePrompt(prompt, prompt);
    ConsoleWaitForEnter();
}

// Asks whether to stop after the user pressed Esc. @return true to stop.
bool ConfirmStop()
{
    ConsolePrompt("Stop process [Y/N] ?", "Stop process [Y/N] ?");
    for (;;) {
        const int key = ConsoleReadKey();
        // An input that has ended cannot answer: stop rather than wait forever.
        if (key < 0 || key == KeyEnter || key == 'A' || key == 'a' || key == 'Y' || key == 'y') {
            ConsolePrompt("Program aborted by user.\n", "Program aborted by user.\n");
            return true;
        }
        if (key == 'N' || key == 'n' || key == KeyEsc) {
            ConsolePrompt(" - Continue in scan process. \n", " - Continue in scan process. \n");
            return false;
        }
    }
}

// What the scan's second opinion adds to a suspicious picture's line: " [second opinion: Porn 0.93]",
// or "none" for a picture it could not judge; nothing when the second opinion is off or its model
// could not be loaded.
using OpinionNote = std::optional<std::string>;

void ReportVerdict(const std::string& path, RecognitionResult result, const OpinionNote& opinion)
{
    NoteUnreadablePicture(path, result);
    ++TestedCount;
    if (!IsSuspiciousResult(result))
        return;
    if (HarmlessPictures.PassOver(path))
        return;
    if (Settings.PlaySounds)
        ConsoleBeep();
    ++SuspiciousCount;

    const std::string shown = ConsolePrintable(path);
    const std::string verdict = std::string(VerdictText) + std::to_string(result) + VerdictEnd
        + (opinion ? " [second opinion: " + *opinion + "]" : "");
    ConsoleTextColour(ColourText);
    Out() << shown;
    ConsoleTextColour(ColourVerdict);
    Out() << ' ' << verdict;
    ConsoleTextColour(ColourText);

    const std::string entry = shown + " " + verdict;
    if (Settings.ActionReport)
        ReportLines.push_back(entry);
    if (Settings.ActionRename) {
        const char* outcome = RenameFoundFile(path) ? RenamedText : NotRenamedText;
        Out() << outcome;
        ReportLines.push_back(entry + outcome);
    }
    if (Settings.ActionDelete) {
        const char* outcome = DeleteFoundFile(path) ? DeletedText : NotDeletedText;
        Out() << outcome;
        ReportLines.push_back(entry + outcome);
    }
    Out() << '\n';
    Out().flush();
}

// The second opinion on a suspicious picture, for its line; nothing once the model has failed to
// load (that is said once, by the scan).
OpinionNote OpinionNoteOf(second_opinion::OpinionService& opinions, const std::string& file)
{
    std::string error;
    const std::optional<second_opinion::Opinion> opinion = opinions.Judge(file.c_str(), &error);
    if (!opinion)
        return opinions.LoadFailed() ? OpinionNote() : OpinionNote("none");
    const std::size_t top = opinion->TopClass();
    return std::string(second_opinion::ClassNames[top]) + " "
        + second_opinion::TwoDecimals(opinion->probabilities[top]);
}

bool WriteConsoleLog(const std::string& logFile, std::string& error)
{
    const std::string rule = LogRuleLine();
    const std::time_t now = PlatNow();
    std::string text = rule + "KeldA\r\n" + LogDateText(now) + " " + LogTimeText(now) + "\r\n" + rule;
    for (const std::string& line : ReportLines)
        text += line + "\r\n";
    text += rule;
    text += "Tested files    : " + std::to_string(TestedCount) + "\r\n";
    text += "Suspicious files: " + std::to_string(SuspiciousCount) + "\r\n";

    // Append to an existing log; otherwise, or when overwriting is on as well, start it anew.
    const bool overwrite = Settings.OverwriteLog || !PlatFileExists(logFile);
    return PlatWriteLogFile(logFile, text, overwrite, &error);
}

// Whether anything (file, folder, link) has the name @p path.
bool PathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// An argument that starts with "/", is no switch of this program (a windowed scanner's,
// or a typing error) and names nothing on disk; a "/" further on makes it a path.
bool IsUnknownSwitch(const std::string& argument)
{
    return argument.size() >= 2 && argument[0] == '/' && argument.find('/', 1) == std::string::npos
        && !IsScannerSwitch(ScannerProgram::Console, argument) && !PathExists(argument);
}

// Whether @p argument is a name of the current folder, as the shell writes it for an unquoted star.
bool IsNameInCurrentFolder(const std::string& argument)
{
    return !argument.empty() && argument.find('/') == std::string::npos && PathExists(argument);
}

// Only the first argument names what is scanned. A star typed without quotes
// reaches the program as the current folder's names: say so, rather than let a
// scan of one of them look like a scan of all drives.
void WarnAboutIgnoredPaths(const std::vector<std::string>& arguments)
{
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (IsUnknownSwitch(argument))
            WriteError("unknown switch " + ConsolePrintable(argument) + ", ignored");
        else if (!IsScannerSwitch(ScannerProgram::Console, argument))
            paths.push_back(argument);
    }
    if (paths.size() < 2)
        return;
    const bool firstIsPath = paths.front() == arguments.front();
    const std::string ignored = std::to_string(firstIsPath ? paths.size() - 1 : paths.size());
    WriteError(firstIsPath ? "only the first path is scanned (" + ConsolePrintable(arguments.front()) + "); " + ignored
                + " more ignored."
                           : "only a path given first is scanned; " + ignored + " paths given later ignored.");
    if (std::all_of(paths.begin(), paths.end(), IsNameInCurrentFolder))
        WriteError("to scan all fixed drives, put the star in quotes: '*'");
}

std::string CountOf(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the scan could not read, so that a folder or picture closed to the user is not
// mistaken for a clean one: one line per item up to a screenful, then the count.
void ReportUnreadable()
{
    constexpr size_t MaxListed = 20;
    const size_t total = ListingUnreadable.size() + UnreadableFiles.size();
    if (total == 0)
        return;
    size_t listed = 0;
    for (const std::vector<std::string>* list : { &ListingUnreadable, &UnreadableFiles }) {
        for (const std::string& path : *list) {
            if (listed++ < MaxListed)
                WriteError("could not read " + ConsolePrintable(path));
        }
    }
    std::string count = "could not read " + CountOf(ListingUnreadable.size(), "folder", "folders") + " and "
        + CountOf(UnreadableFiles.size(), "file", "files");
    if (total > MaxListed)
        count += " (" + std::to_string(total - MaxListed) + " not listed above)";
    WriteError(count + "; nothing in them was judged.");
}

} // namespace

std::vector<std::string> HelpRows()
{
    const std::vector<std::string> rows = {
        "Command line options for running KeldA for Windows 95-XP, (console edition)",
        "",
        "Syntax: keldaw32c.exe [Disk:\\] [Path] [Options]",
        "",
        "Options:",
        "    * - Scan all fixed drives (replaces parameter [Disk:\\] [Path])",
        "    + - Scan all network drives (replaces parameter [Disk:\\] [Path])",
        "    /BMP - Test *.BMP files",
        "    /GIF - Test *.GIF files",
        "    /JPG - Test *.JPG files",
        "    /WMF - Test *.WMF files",
        "    /SF[L|R|D] - Suspicious file [L] report, [R] rename , [D] delete",
        "    /RP[A|O] - Log to file \"keldaw32c.log\", [A] append mode, [O] overwrite mode",
        "    /AL - Play sound when suspicious is found",
        "    /? - Display help",
        "",
        "(Note): Command line options may be disabled with postfixed symbol \"-\".",
        "Supported file formats: *.BMP (24 bit, not compressed), *.GIF, *.JPG, *.WMF;",
        "",
        Centred("KeldA - the Kelda picture scanner, console edition", RowWidth),
        Centred("Written by the Kelda developers", RowWidth),
        "",
        "*** Press [ENTER] to exit ***",
    };
    std::vector<std::string> filled;
    for (const std::string& row : rows)
        filled.push_back(Filled(row));
    return filled;
}

std::vector<std::string> BannerRows(ConsoleBoxStyle style)
{
    struct Frame
    {
        const char* topLeft;
        const char* topRight;
        const char* bottomLeft;
        const char* bottomRight;
        const char* horizontal;
        const char* vertical;
    };
    const Frame frame = style == ConsoleBoxStyle::Utf8 ? Frame { "┌", "┐", "└", "┘", "─", "│" }
        : style == ConsoleBoxStyle::Oem                ? Frame { "\xDA", "\xBF", "\xC0", "\xD9", "\xC4", "\xB3" }
                                                       : Frame { "+", "+", "+", "+", "-", "|" };
    constexpr size_t Inside = 56;
    const std::string margin(11, ' ');
    std::string line;
    for (size_t i = 0; i < Inside; ++i)
        line += frame.horizontal;
    const std::vector<std::string> inside = {
        "",
        std::string(7, ' ') + "KeldA for Windows 95-XP v1.0.0 [01.04.2006]" + std::string(6, ' '),
        std::string(20, ' ') + "(console version)" + std::string(19, ' '),
        "",
        Centred("Scans folders and disks for suspicious pictures", Inside),
        Centred("Run with /? for the command line options", Inside),
        "",
        "",
        Centred("Written by the Kelda developers", Inside),
        "",
    };
    std::vector<std::string> rows;
    rows.push_back(margin + frame.topLeft + line + frame.topRight + margin);
    for (const std::string& text : inside)
        rows.push_back(margin + frame.vertical + Filled(text, Inside) + frame.vertical + margin);
    rows.push_back(margin + frame.bottomLeft + line + frame.bottomRight + margin);
    return rows;
}

int RunKeldaw32c(const std::vector<std::string>& arguments, const std::string& programFolder)
{
    Settings = LoadScannerSettings(ScannerProgram::Console, programFolder, arguments);
    ReportLines.clear();
    TestedCount = 0;
    SuspiciousCount = 0;
    HarmlessPictures.Start(Settings.PassOverHarmless);
    ListingComplete = false;
    StopRequested = false;
    ConsoleTextColour(ColourText);

    if (Settings.HelpRequested) {
        const std::vector<std::string> rows = HelpRows();
        WriteRows({ rows.begin(), rows.end() - 1 });
        // The last row asks for Enter.
        ConsolePrompt(ConsoleRow(rows.back()), "*** Press [ENTER] to exit ***");
        ConsoleWaitForEnter();
        return 0;
    }

    WarnAboutIgnoredPaths(arguments);
    const bool logWanted = Settings.AppendLog || Settings.OverwriteLog;

    Out() << '\n';
    WriteRows(BannerRows(ConsoleBox));
    Out() << '\n';
    Out() << "Scan in progress, please wait ..." << '\n';
    Out().flush();

    // Known before anything is renamed or deleted, so the user can still stop the scan.
    // Installed for everyone, the log goes to the user's own folder instead of the current one.
    const std::string logFile = LogFilePath(programFolder, ConsoleLogFileName);
    if (logWanted) {
        const std::string folderProblem = PrepareUserFolderOf(logFile);
        const std::string problem = folderProblem.empty() ? PlatLogFileProblem(logFile) : std::string();
        if (!folderProblem.empty())
            WriteError(folderProblem);
        else if (!problem.empty())
            WriteError("log file " + logFile + " cannot be written: " + problem);
    }

    if (Settings.CurrentLocality == "*")
        ListDrivesOfKind(DriveFixed);
    else if (Settings.CurrentLocality == "+")
        ListDrivesOfKind(DriveRemote);
    else
        ListFiles(Settings.CurrentLocality, false);

    for (const std::string& skipped : ListingSkipped)
        WriteError("not scanned, path longer than 4095 bytes: " + ConsolePrintable(skipped));

    if (!ListingComplete || FoundFiles.empty()) {
        ReportUnreadable();
        WriteNoFilesFound();
        return 0;
    }

    // The pictures to judge, in list order; they are judged ahead on worker threads, while
    // their verdicts are taken, shown and acted on here in that order.
    std::vector<size_t> pictures;
    std::string path;
    for (size_t index = 0; index < FoundFiles.size(); ++index) {
        FoundFiles.CopyPath(index, path);
        if (JudgedPictureType(Settings, path) < keldalib::PictureTypeCount)
            pictures.push_back(index);
    }
    const PictureFormats formats = EnabledPictureFormats(Settings);
    // The second opinion exists only when asked for, and loads its model with the first
    // suspicious picture: a scan without it never touches the model.
    std::optional<second_opinion::OpinionService> opinions;
    if (Settings.SecondOpinion)
        opinions.emplace(programFolder + std::string(second_opinion::ModelFileName));
    std::vector<OpinionNote> notes(pictures.size());
    JudgingPool pool(
        pictures.size(), JudgingThreads(Settings.Threads), [&pictures, formats, &opinions, &notes](size_t picture) {
            std::string file;
            FoundFiles.CopyPath(pictures[picture], file);
            const RecognitionResult result = PICRECOGEX(file.c_str(), formats);
            if (opinions && IsSuspiciousResult(result))
                notes[picture] = OpinionNoteOf(*opinions, file);
            return result;
        });
    PassedOverPictures passedOver;
    size_t nextPicture = 0;
    for (size_t index = 0; index < FoundFiles.size(); ++index) {
        FoundFiles.CopyPath(index, path);
        if (ConsoleKeyWaiting() && ConsoleReadKey() == KeyEsc && ConfirmStop()) {
            pool.Stop();
            break;
        }
        if (nextPicture < pictures.size() && pictures[nextPicture] == index) {
            const RecognitionResult result = pool.Take(nextPicture).value_or(0);
            if (opinions) {
                const std::string failure = opinions->TakeLoadFailure();
                if (!failure.empty())
                    WriteError("the scan goes on without the second opinion: " + failure);
            }
            ReportVerdict(path, result, notes[nextPicture]);
            ++nextPicture;
        } else
            passedOver.Count(Settings, path);
    }

    int code = 0;
    if (logWanted) {
        std::string error;
        if (!WriteConsoleLog(logFile, error)) {
            WriteError("cannot write log file " + logFile + ": " + error);
            code = 1;
        }
    }

    Out() << '\n';
    Out() << "Tested files    : " << TestedCount << '\n';
    Out() << "Suspicious files: " << SuspiciousCount << '\n';
    Out().flush();
    ReportUnreadable();
    if (HarmlessPictures.PassedOver() > 0) {
        WriteError(std::to_string(HarmlessPictures.PassedOver())
            + " suspicious pictures marked harmless were passed over; show them with /HARMLESS-");
    }
    if (passedOver.Total() > 0) {
        WriteError(std::to_string(passedOver.Total()) + " pictures in formats not enabled were not judged: "
            + passedOver.Summary() + "; enable them with " + passedOver.Switches() + " or in "
            + ScannerSettingsFileName);
    }
    return code;
}
