#include "keldaw32c/keldaw32crun.h"
#include "shared/tests/testfiles.h"
#include "shared/tests/userfilestest.h"

#include "keldalib/keldalib.h"
#include "opinion/secondopinion.h"
#include "shared/ShrdLibHarmless.h"
#include "shared/platform/fake/PlatClockFake.h"
#include "shared/platform/fake/PlatConsoleFake.h"
#include "shared/platform/fake/PlatDrivesFake.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The recognition library's stand-in: a file named r<number>... yields that number.
std::vector<std::string> judged;
// The log file as it was while the files were judged.
std::string logWhileJudging;

} // namespace

extern "C" RecognitionResult PICRECOGEX(const char* fileName, PictureFormats)
{
    // Called from the scan's worker threads.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    judged.emplace_back(fileName);
    logWhileJudging = ReadTestFile("keldaw32c.log");
    // A picture closed to the user cannot be opened, as the library says of it.
    if (::access(fileName, R_OK) != 0)
        return RecogCannotOpen;
    const std::string name = fs::path(fileName).filename().string();
    if (name.size() < 2 || (name[0] != 'r' && name[0] != 'R'))
        return 0;
    return static_cast<RecognitionResult>(std::atoi(name.c_str() + 1));
}

namespace {

const std::string Rule = std::string(78, '-') + "\r\n";
constexpr std::time_t Moment = 1797303269; // 2026-12-15 02:54:29 UTC
const std::string LogHeader = Rule + "KeldA\r\n12/15/26 02:54:29\r\n" + Rule;
const std::string NoFilesText
    = "No file(s) found. Run program with \"/?\" parameter for help.\nPress [ENTER] to exit program.\n";

std::string Verdict(const std::string& path, int result)
{
    return path + " probably pornographic content (" + std::to_string(result) + " % of suspicious pixels)";
}

class ConsoleRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
        PlatFakeSetNow(Moment);
        PlatFakeSetMounts({});
        PlatFakeConsoleReset();
        judged.clear();
        std::string pattern = (fs::temp_directory_path() / "console_run_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_top = pattern;
        m_pictures = m_top + "/pictures";
        m_program = m_top + "/program/";
        m_work = m_top + "/work";
        fs::create_directories(m_pictures);
        fs::create_directories(m_program);
        fs::create_directories(m_work);
        m_oldCwd = fs::current_path();
        fs::current_path(m_work);
    }

    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        fs::remove_all(m_top);
        ConsoleOut = &std::cout;
        ConsoleErr = &std::cerr;
    }

    std::string Picture(const std::string& name) const
    {
        const std::string path = m_pictures + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    int Run(const std::vector<std::string>& arguments)
    {
        m_out.str("");
        m_err.str("");
        ConsoleOut = &m_out;
        ConsoleErr = &m_err;
        ConsoleStart();
        const int code = RunKeldaw32c(arguments, m_program);
        ConsoleFinish();
        return code;
    }

    std::string Log() const { return ReadTestFile(m_work + "/keldaw32c.log"); }

    /// Runs the scanner in a child process as a user whom file permissions bind (the
    /// nobody account when the test runs as root). @return what followed the banner,
    /// "|", and the error stream.
    std::string RunAsUserOfThePermissions(const std::vector<std::string>& arguments)
    {
        const std::optional<std::string> seen = RunAsOtherUserForText([&] {
            Run(arguments);
            return AfterBanner() + "|" + m_err.str();
        });
        return seen.value_or("<child failed>");
    }

    std::string Output() const { return m_out.str(); }

    // What follows "Scan in progress, please wait ...\n".
    std::string AfterBanner() const
    {
        const std::string marker = "Scan in progress, please wait ...\n";
        const size_t at = Output().find(marker);
        return at == std::string::npos ? "<no banner>" : Output().substr(at + marker.size());
    }

    std::string m_top;
    std::string m_pictures;
    std::string m_program;
    std::string m_work;
    fs::path m_oldCwd;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

size_t Columns(const std::string& utf8)
{
    size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// A row as a file or a pipe gets it: without its trailing blanks, ended by a line break.
std::string Trimmed(const std::string& row)
{
    return row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
}

TEST_F(ConsoleRunTest, NoArgumentsShowsBannerThenNoFilesMessage)
{
    PlatFakeConsoleQueueLines(1);
    EXPECT_EQ(Run({}), 0);
    std::string expected = "\n";
    for (const std::string& row : BannerRows(ConsoleBoxStyle::Utf8))
        expected += Trimmed(row);
    expected += "\nScan in progress, please wait ...\n" + NoFilesText;
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(PlatFakeConsoleLineReads(), 1);
    EXPECT_FALSE(fs::exists(m_work + "/keldaw32c.log"));
    EXPECT_TRUE(PlatFakeConsoleRestored());
}

TEST_F(ConsoleRunTest, MissingFolderAndNoDrivesGiveNoFilesMessage)
{
    for (const std::string& locality : { m_top + "/missing", std::string("*"), std::string("+") }) {
        EXPECT_EQ(Run({ locality }), 0);
        EXPECT_EQ(AfterBanner(), NoFilesText) << locality;
    }
    EXPECT_EQ(PlatFakeConsoleLineReads(), 3); // the input has ended: each prompt returns at once
}

TEST_F(ConsoleRunTest, BannerRowsAre80ColumnsInEveryStyle)
{
    for (const auto style : { ConsoleBoxStyle::Utf8, ConsoleBoxStyle::Oem, ConsoleBoxStyle::Ascii }) {
        const auto rows = BannerRows(style);
        ASSERT_EQ(rows.size(), 12u);
        for (const std::string& row : rows)
            EXPECT_EQ(style == ConsoleBoxStyle::Utf8 ? Columns(row) : row.size(), 80u) << row;
    }
    const auto oem = BannerRows(ConsoleBoxStyle::Oem);
    EXPECT_EQ(oem[0].substr(11, 2), "\xDA\xC4");
    EXPECT_EQ(oem[11].substr(68, 1), "\xD9");
    EXPECT_EQ(oem[2],
        std::string(11, ' ') + "\xB3       KeldA for Windows 95-XP v1.0.0 [01.04.2006]      \xB3"
            + std::string(11, ' '));
    EXPECT_EQ(oem[3].substr(12, 56), std::string(20, ' ') + "(console version)" + std::string(19, ' '));
    EXPECT_EQ(BannerRows(ConsoleBoxStyle::Utf8)[1],
        std::string(11, ' ') + "│" + std::string(56, ' ') + "│" + std::string(11, ' '));
}

// A file or a pipe is read line by line: each row is a line, its filling blanks dropped.
TEST_F(ConsoleRunTest, HelpIntoAFileOrPipeIs23LinesWithoutFillingBlanks)
{
    PlatFakeConsoleQueueLines(1);
    EXPECT_EQ(Run({ "/?" }), 0);
    std::vector<std::string> lines;
    std::istringstream out(Output());
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 23u) << Output();
    EXPECT_EQ(Output().back(), '\n');
    const std::vector<std::string> rows = HelpRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].size(), 80u) << i;
        EXPECT_EQ(lines[i] + std::string(80 - lines[i].size(), ' '), rows[i]) << i;
        EXPECT_TRUE(lines[i].empty() || lines[i].back() != ' ') << i;
    }
    EXPECT_EQ(lines[0], "Command line options for running KeldA for Windows 95-XP, (console edition)");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Syntax: keldaw32c.exe [Disk:\\] [Path] [Options]");
    EXPECT_EQ(lines[12], "    /RP[A|O] - Log to file \"keldaw32c.log\", [A] append mode, [O] overwrite mode");
    EXPECT_EQ(lines[16], "(Note): Command line options may be disabled with postfixed symbol \"-\".");
    EXPECT_EQ(lines[22], "*** Press [ENTER] to exit ***");
    EXPECT_EQ(PlatFakeConsoleLineReads(), 1);
    EXPECT_TRUE(judged.empty());
}

// On a terminal the rows keep their 80 columns; one of unknown width wraps them itself.
TEST_F(ConsoleRunTest, HelpOnATerminalIs23FilledRows)
{
    struct Case
    {
        int columns;
        const char* rowEnd;
    };
    for (const Case c : { Case { 80, "\n" }, Case { 132, "\n" }, Case { 0, "" } }) {
        PlatFakeConsoleReset(true, true, c.columns);
        EXPECT_EQ(Run({ "/?" }), 0);
        std::string expected;
        for (const std::string& row : HelpRows())
            expected += row + c.rowEnd;
        const std::string cyan = "\x1b[0;36;40m";
        const std::string reset = "\x1b[0m";
        EXPECT_EQ(Output(), cyan + expected + reset) << c.columns;
    }
}

// A terminal keeps the cursor behind a full row until the next character, so an
// 80-column terminal needs the breaks as much as a wider one: both then show one
// empty line between the banner and "Scan in progress, please wait ...".
TEST_F(ConsoleRunTest, EveryTerminalWidthShowsTheSameLines)
{
    for (const int columns : { 80, 120 }) {
        PlatFakeConsoleReset(true, true, columns);
        Run({ m_top + "/missing" });
        std::string expected = "\n";
        for (const std::string& row : BannerRows(ConsoleBoxStyle::Utf8))
            expected += row + "\n";
        expected += "\nScan in progress, please wait ...\n";
        EXPECT_NE(Output().find(expected), std::string::npos) << columns;
    }
}

TEST_F(ConsoleRunTest, VerdictsCountersAndLogLayout)
{
    for (const char* name : { "r14.bmp",
             "r15.bmp",
             "r84.gif",
             "r85.jpg",
             "r106.wmf",
             "R40.BMP",
             "r50.jpeg",
             "r50.txt",
             "r50",
             "sub.bmp/r60.x" }) {
        fs::create_directories(fs::path(m_pictures) / fs::path(name).parent_path());
        Picture(name);
    }
    // A model beside the program changes nothing while the second opinion is not asked for:
    // it is not even loaded.
    fs::copy_file(KELDA_OPINION_MODEL, m_program + std::string(second_opinion::ModelFileName));
    const int loads = second_opinion::ModelLoads();
    // One thread judges in list order, which the expected text below is built in.
    EXPECT_EQ(Run({ m_pictures, "/THREADS=1" }), 0);
    EXPECT_EQ(second_opinion::ModelLoads(), loads);

    // Every judged file was called once; .jpeg and unknown types never.
    ASSERT_EQ(judged.size(), 6u);
    std::string lines;
    std::string entries;
    for (const std::string& path : judged) {
        const int result = std::atoi(fs::path(path).filename().c_str() + 1);
        if (result >= 15 && result <= 84) {
            lines += Verdict(path, result) + "\n";
            entries += Verdict(path, result) + "\r\n";
        }
    }
    EXPECT_EQ(AfterBanner(), lines + "\nTested files    : 6\nSuspicious files: 3\n");
    EXPECT_EQ(Log(), LogHeader + entries + Rule + "Tested files    : 6\r\nSuspicious files: 3\r\n");
}

// With the second opinion, each suspicious picture's line and log entry end in its top class and
// probability; pictures that are not suspicious are not given to it.
TEST_F(ConsoleRunTest, SecondOpinionEndsTheLinesOfSuspiciousPictures)
{
    fs::copy_file(KELDA_OPINION_MODEL, m_program + std::string(second_opinion::ModelFileName));
    fs::copy_file(std::string(KELDA_SAMPLES_DIR) + "/skin_ellipse.jpg", m_pictures + "/r40.jpg");
    fs::copy_file(std::string(KELDA_SAMPLES_DIR) + "/gradient.jpg", m_pictures + "/r50.jpg");
    fs::copy_file(std::string(KELDA_SAMPLES_DIR) + "/sky.jpeg", m_pictures + "/r90.jpg");
    EXPECT_EQ(Run({ m_pictures, "/THREADS=1", "/OPINION", "/SFR" }), 0);
    const std::string first = Verdict(m_pictures + "/r40.jpg", 40) + " [second opinion: Neutral 0.98]";
    const std::string second = Verdict(m_pictures + "/r50.jpg", 50) + " [second opinion: Drawing 0.90]";
    EXPECT_EQ(AfterBanner(),
        first + " - File name changed.\n" + second
            + " - File name changed.\n\nTested files    : 3\nSuspicious files: 2\n");
    EXPECT_EQ(Log(),
        LogHeader + first + " - File name changed.\r\n" + second + " - File name changed.\r\n" + Rule
            + "Tested files    : 3\r\nSuspicious files: 2\r\n");
    EXPECT_EQ(m_err.str(), "");
}

// A model file that cannot serve is named once on the error stream; the scan reports, acts and
// logs as it does without the second opinion.
TEST_F(ConsoleRunTest, SecondOpinionWithoutAUsableModelLeavesTheScanAsItIs)
{
    fs::copy_file(std::string(KELDA_SAMPLES_DIR) + "/skin_ellipse.jpg", m_pictures + "/r40.jpg");
    fs::copy_file(std::string(KELDA_SAMPLES_DIR) + "/gradient.jpg", m_pictures + "/r50.jpg");
    const std::string model = m_program + std::string(second_opinion::ModelFileName);
    struct Case
    {
        const char* what;
        std::string content; // empty: no model file
        const char* message;
    };
    const Case cases[] = {
        { "missing", "", "is missing" },
        { "damaged", "not a model at all", "is damaged" },
        { "another shape",
            ReadTestFile(std::string(KELDA_OPINION_TEST_DATA) + "/othershape.onnx"),
            "is not the classifier's model" },
    };
    for (const Case& c : cases) {
        fs::remove(model);
        if (!c.content.empty())
            std::ofstream(model, std::ios::binary) << c.content;
        fs::remove(m_work + "/keldaw32c.log");
        EXPECT_EQ(Run({ m_pictures, "/OPINION" }), 0) << c.what;
        const std::string lines
            = Verdict(m_pictures + "/r40.jpg", 40) + "\n" + Verdict(m_pictures + "/r50.jpg", 50) + "\n";
        EXPECT_EQ(AfterBanner(), lines + "\nTested files    : 2\nSuspicious files: 2\n") << c.what;
        const std::string err = m_err.str();
        EXPECT_EQ(err.rfind("keldaw32c: the scan goes on without the second opinion: the model file " + model, 0), 0u)
            << c.what << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
}

// Pictures of the newer types are judged only when their type is on; the ones passed over are
// counted on the error stream after everything the scan shows, and the output is as ever.
TEST_F(ConsoleRunTest, NewerTypesPassedOverAreNamedOnTheErrorStream)
{
    for (const char* name : { "r20.bmp", "r30.png", "r31.PNG", "r40.heic", "r41.heif", "r50.jpe", "notes.txt" })
        Picture(name);
    EXPECT_EQ(Run({ m_pictures, "/RPA-" }), 0);
    EXPECT_EQ(judged, std::vector<std::string> { m_pictures + "/r20.bmp" });
    EXPECT_EQ(AfterBanner(), Verdict(m_pictures + "/r20.bmp", 20) + "\n\nTested files    : 1\nSuspicious files: 1\n");
    EXPECT_EQ(m_err.str(),
        "keldaw32c: 5 pictures in formats not enabled were not judged: PNG 2, HEIC 2, JPEG 1; enable them with "
        "/PNG /HEIC /JPEG or in keldaw32.ini\n");

    judged.clear();
    EXPECT_EQ(Run({ m_pictures, "/RPA-", "/PNG", "/HEIC", "/JPEG", "/THREADS=1" }), 0);
    EXPECT_EQ(judged.size(), 6u);
    EXPECT_EQ(m_err.str(), "");
    EXPECT_NE(AfterBanner().find(Verdict(m_pictures + "/r41.heif", 41)), std::string::npos);
    EXPECT_NE(AfterBanner().find("Tested files    : 6\nSuspicious files: 6\n"), std::string::npos);
}

// Pictures the user marked harmless (by content) are judged but not shown, logged or counted as
// suspicious; one line on the error stream says how many. /HARMLESS- shows them, and with no
// marks every output is as it always was.
TEST_F(ConsoleRunTest, HarmlessPicturesArePassedOverByTheirContent)
{
    const auto write = [this](const std::string& name, const std::string& content) {
        std::ofstream(m_pictures + "/" + name, std::ios::binary) << content;
    };
    write("r20.bmp", "the beach");
    write("r30.bmp", "a garden");
    write("r40.bmp", "the beach"); // a copy under another name
    write("r25.bmp", "the beach, edited");
    ::setenv("XDG_DATA_HOME", (m_top + "/data").c_str(), 1);
    const std::vector<std::string> arguments { m_pictures, "/THREADS=1", "/RPO" };

    // No marks: the output of old.
    EXPECT_EQ(Run(arguments), 0);
    const std::string plainOut = Output();
    const std::string plainLog = Log();
    EXPECT_EQ(m_err.str(), "");
    EXPECT_NE(plainOut.find("Suspicious files: 4\n"), std::string::npos);

    HarmlessMarks marks;
    marks.Add(ContentDigest("the beach", 9), m_pictures + "/r20.bmp");
    ASSERT_EQ(marks.Save(HarmlessMarksPath()), "");
    judged.clear();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(judged.size(), 4u); // still judged
    std::string lines;
    std::string entries;
    for (const std::string& path : judged) {
        const int result = std::atoi(fs::path(path).filename().c_str() + 1);
        if (result == 30 || result == 25) {
            lines += Verdict(path, result) + "\n";
            entries += Verdict(path, result) + "\r\n";
        }
    }
    EXPECT_EQ(AfterBanner(), lines + "\nTested files    : 4\nSuspicious files: 2\n");
    EXPECT_EQ(Log(), LogHeader + entries + Rule + "Tested files    : 4\r\nSuspicious files: 2\r\n");
    EXPECT_EQ(m_err.str(), "keldaw32c: 2 suspicious pictures marked harmless were passed over; show them with /HARMLESS-\n");

    // Shown again, byte for byte as without marks.
    EXPECT_EQ(Run({ m_pictures, "/THREADS=1", "/RPO", "/HARMLESS-" }), 0);
    EXPECT_EQ(Output(), plainOut);
    EXPECT_EQ(Log(), plainLog);
    EXPECT_EQ(m_err.str(), "");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(ConsoleRunTest, DisabledTypesAreNotJudged)
{
    Picture("r20.bmp");
    Picture("r20.gif");
    EXPECT_EQ(Run({ m_pictures, "/BMP-", "/RPA-" }), 0);
    EXPECT_EQ(judged, std::vector<std::string> { m_pictures + "/r20.gif" });
    EXPECT_FALSE(fs::exists(m_work + "/keldaw32c.log"));
}

TEST_F(ConsoleRunTest, RenameReportsBothOutcomesAndNeverOverwrites)
{
    std::ofstream(m_program + "keldaw32.ini") << "[Windows]\r\nActionOnSuspiciousFile=Rename\r\nPlaySounds=No\r\n";
    const std::string taken = Picture("r20.bmp");
    std::ofstream(m_pictures + "/r20.bm_") << "keep me";
    EXPECT_EQ(Run({ taken }), 0);
    EXPECT_EQ(
        AfterBanner(), Verdict(taken, 20) + " - File name not changed.\n\nTested files    : 1\nSuspicious files: 1\n");
    std::ifstream kept(m_pictures + "/r20.bm_");
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");

    const std::string free = Picture("r30.jpg");
    EXPECT_EQ(Run({ free, "/RPO" }), 0);
    EXPECT_TRUE(fs::exists(m_pictures + "/r30.jp_"));
    EXPECT_FALSE(fs::exists(free));
    // Report and rename are both on: two entries for the file.
    EXPECT_EQ(Log(),
        LogHeader + Verdict(free, 30) + "\r\n" + Verdict(free, 30) + " - File name changed.\r\n" + Rule
            + "Tested files    : 1\r\nSuspicious files: 1\r\n");
}

TEST_F(ConsoleRunTest, DeleteRemovesTheFile)
{
    const std::string file = Picture("r50.wmf");
    EXPECT_EQ(Run({ m_pictures, "/SFD", "/RPO" }), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Log(),
        LogHeader + Verdict(file, 50) + " - File deleted.\r\n" + Rule
            + "Tested files    : 1\r\nSuspicious files: 1\r\n");
}

TEST_F(ConsoleRunTest, ControlCharactersInNamesAreShownAsQuestionMarks)
{
    const std::string file = Picture("r20\x1b]0;x\x07\n\xff\xfe\xc2\x9b.bmp");
    EXPECT_EQ(Run({ m_pictures }), 0);
    const std::string shown = m_pictures + "/r20?]0;x??????.bmp";
    EXPECT_EQ(AfterBanner().substr(0, Verdict(shown, 20).size() + 1), Verdict(shown, 20) + "\n");
    EXPECT_NE(Log().find(Verdict(shown, 20) + "\r\n"), std::string::npos);
}

struct PrintableCase
{
    const char* name;
    ConsoleCharsetKind charset;
    std::string text;
    std::string shown;
};

void PrintTo(const PrintableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsolePrintableBytes : public ::testing::TestWithParam<PrintableCase>
{
};

// Every byte the terminal cannot show becomes one "?", so the name keeps its length
// in bytes and every letter that is shown stays in place.
TEST_P(ConsolePrintableBytes, UnprintableBytesBecomeQuestionMarks)
{
    ConsoleCharset = GetParam().charset;
    EXPECT_EQ(ConsolePrintable(GetParam().text), GetParam().shown);
    ConsoleCharset = ConsoleCharsetKind::Utf8;
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ConsolePrintableBytes,
    ::testing::Values(PrintableCase { "Utf8Letters",
                          ConsoleCharsetKind::Utf8,
                          "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                          "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" },
        PrintableCase { "Utf8InvalidBytes", ConsoleCharsetKind::Utf8, "bad\xff\xfe.jpg", "bad??.jpg" },
        PrintableCase { "Utf8C1Control",
            ConsoleCharsetKind::Utf8,
            "a\xc2\x9b"
            "1m\xc2\x85",
            "a??1m??" },
        PrintableCase { "Utf8NoBreakSpaceStays",
            ConsoleCharsetKind::Utf8,
            "a\xc2\xa0"
            "b",
            "a\xc2\xa0"
            "b" },
        PrintableCase { "Utf8Overlong", ConsoleCharsetKind::Utf8, "\xc0\xaf\xe0\x80\xaf", "?????" },
        PrintableCase { "Utf8Surrogate", ConsoleCharsetKind::Utf8, "\xed\xa0\x80x", "???x" },
        PrintableCase { "Utf8BeyondUnicode", ConsoleCharsetKind::Utf8, "\xf4\x90\x80\x80", "????" },
        PrintableCase { "Utf8CutShort", ConsoleCharsetKind::Utf8, "x\xe2\x82", "x??" },
        PrintableCase { "Utf8LoneContinuation",
            ConsoleCharsetKind::Utf8,
            "\x80"
            "a\xbf",
            "?a?" },
        PrintableCase { "AsciiHighBytes", ConsoleCharsetKind::Ascii, "caf\xc3\xa9\x7f", "caf???" },
        PrintableCase { "LatinC1Only", ConsoleCharsetKind::Latin, "\x9b\xe9\x85\xa0", "?\xe9?\xa0" },
        PrintableCase { "OemDrawsHighBytes", ConsoleCharsetKind::Oem, "\x9b\xb3\x1b", "\x9b\xb3?" }),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first path is scanned: the user is told about the others, the star hint comes
// only when they look like an unquoted star (names of the current folder), and an argument
// starting with "/" that is no switch of this program and names nothing is called an
// unknown switch. The program's own texts stay as they are.
TEST_F(ConsoleRunTest, IgnoredArgumentsAreNamed)
{
    const std::string first = Picture("r20.bmp");
    const std::string second = Picture("r30.bmp");
    for (const char* name : { "a.txt", "b.txt" })
        std::ofstream(m_work + "/" + name) << "x";
    fs::create_directories(m_work + "/sub");
    const std::string star = "keldaw32c: to scan all fixed drives, put the star in quotes: '*'\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string errors;
    };
    const Case cases[] = {
        { "PathsElsewhere",
            { first, second, "/RPA-", m_pictures + "/r40.bmp" },
            "keldaw32c: only the first path is scanned (" + first + "); 2 more ignored.\n" },
        { "NamesOfTheCurrentFolder",
            { "a.txt", "b.txt", "sub" },
            "keldaw32c: only the first path is scanned (a.txt); 2 more ignored.\n" + star },
        { "SwitchFirstThenNames",
            { "/RPA-", "a.txt", "b.txt" },
            "keldaw32c: only a path given first is scanned; 2 paths given later ignored.\n" + star },
        { "NameThenPathElsewhere",
            { "a.txt", first },
            "keldaw32c: only the first path is scanned (a.txt); 1 more ignored.\n" },
        { "WindowedScannerSwitch", { m_pictures, "/RP-" }, "keldaw32c: unknown switch /RP-, ignored\n" },
        { "UnknownSwitchesAndNames",
            { "a.txt", "/XYZ", "b.txt", "/lnf=deutsch.kld" },
            "keldaw32c: unknown switch /XYZ, ignored\nkeldaw32c: unknown switch /lnf=deutsch.kld, ignored\n"
            "keldaw32c: only the first path is scanned (a.txt); 1 more ignored.\n"
                + star },
        { "MissingPathIsNoSwitch", { first, "/no/such/folder" },
            "keldaw32c: only the first path is scanned (" + first + "); 1 more ignored.\n" },
        { "OnePathAndKnownSwitches", { first, "/RPA-", "/bmp", "/SFL" }, "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Run(test.arguments), 0);
        EXPECT_EQ(m_err.str(), test.errors);
    }
    // What is scanned does not change: only the first path.
    EXPECT_EQ(Run({ first, second, "/RPA-", "/RP-" }), 0);
    EXPECT_EQ(AfterBanner(), Verdict(first, 20) + "\n\nTested files    : 1\nSuspicious files: 1\n");
    // An unknown switch given first is still what is scanned; it names nothing.
    EXPECT_EQ(Run({ "/RP-", "/RPA-" }), 0);
    EXPECT_EQ(m_err.str(), "keldaw32c: unknown switch /RP-, ignored\n");
    EXPECT_EQ(AfterBanner(), NoFilesText);
}

// With the output going elsewhere, the questions are shown on the terminal the keys come from.
TEST_F(ConsoleRunTest, PromptsAreShownOnTheInputTerminal)
{
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(PlatFakeConsoleShownOnInputTerminal(), "Press [ENTER] to exit program.\n");
    EXPECT_EQ(AfterBanner(), NoFilesText); // the output keeps the prompt as well

    PlatFakeConsoleReset();
    EXPECT_EQ(Run({ "/?" }), 0);
    EXPECT_EQ(PlatFakeConsoleShownOnInputTerminal(), "*** Press [ENTER] to exit ***");

    PlatFakeConsoleReset();
    Picture("r20.bmp");
    PlatFakeConsoleKeysAtPoll(1, "\x1bxn");
    EXPECT_EQ(Run({ m_pictures, "/RPA-" }), 0);
    EXPECT_EQ(PlatFakeConsoleShownOnInputTerminal(), "Stop process [Y/N] ? - Continue in scan process. \n");

    // Output on the terminal itself: nothing twice.
    PlatFakeConsoleReset(true, true, 80);
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(PlatFakeConsoleShownOnInputTerminal(), "");
}

// ---- Keyboard ---------------------------------------------------------------

struct KeyCase
{
    const char* name;
    int poll; // the key poll before which the keys arrive
    const char* keys;
    size_t judged; // of 3 files
    const char* text; // expected in the output
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleKeys : public ConsoleRunTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(ConsoleKeys, EscapeAsksAndTheAnswerDecides)
{
    for (const char* name : { "r20.bmp", "r21.bmp", "r22.bmp" })
        Picture(name);
    // Judged one at a time, a stop leaves the files after it unjudged. On several threads the
    // files after it may have been judged ahead, but nothing of them is shown or counted.
    for (const char* threads : { "/THREADS=1", "/THREADS=8" }) {
        SCOPED_TRACE(threads);
        judged.clear();
        fs::remove(m_work + "/keldaw32c.log");
        PlatFakeConsoleReset();
        PlatFakeConsoleKeysAtPoll(GetParam().poll, GetParam().keys);
        EXPECT_EQ(Run({ m_pictures, threads }), 0);
        if (std::string(threads) == "/THREADS=1")
            EXPECT_EQ(judged.size(), GetParam().judged);
        else
            EXPECT_GE(judged.size(), GetParam().judged);
        EXPECT_NE(Output().find(GetParam().text), std::string::npos) << Output();
        // The log and the counters are written also after a stop.
        EXPECT_NE(Log().find("Tested files    : " + std::to_string(GetParam().judged) + "\r\n"), std::string::npos);
        EXPECT_NE(
            Output().find("\nTested files    : " + std::to_string(GetParam().judged) + "\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ConsoleKeys,
    ::testing::Values(KeyCase { "YesAtFirstFile", 1, "\x1by", 0, "\nStop process [Y/N] ?Program aborted by user.\n" },
        KeyCase { "EnterAtThirdFile", 3, "\x1b\r", 2, "Stop process [Y/N] ?Program aborted by user.\n" },
        KeyCase { "CapitalAStops",
            2,
            "\x1b"
            "A",
            1,
            "Program aborted by user.\n" },
        KeyCase { "OtherKeysWaitThenNo", 1, "\x1bxq1n", 3, "Stop process [Y/N] ? - Continue in scan process. \n" },
        KeyCase { "EscAnswersNo", 2, "\x1b\x1b", 3, "Stop process [Y/N] ? - Continue in scan process. \n" },
        KeyCase { "OtherKeyIsDropped", 1, "q", 3, "Suspicious files: 3" },
        KeyCase { "InputEndsAtPrompt", 2, "\x1b", 1, "Program aborted by user.\n" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRunTest, NoKeyPollingWhenInputIsNoTerminal)
{
    PlatFakeConsoleReset(false);
    Picture("r20.bmp");
    PlatFakeConsoleQueueKeys("\x1by");
    EXPECT_EQ(Run({ m_pictures }), 0);
    EXPECT_EQ(judged.size(), 1u);
    EXPECT_EQ(Output().find("Stop process"), std::string::npos);
}

TEST_F(ConsoleRunTest, ColoursAndBellOnlyOnATerminal)
{
    PlatFakeConsoleReset(true, true, 80);
    const std::string file = Picture("r20.bmp");
    EXPECT_EQ(Run({ m_pictures, "/AL" }), 0);
    const std::string cyan = "\x1b[0;36;40m";
    const std::string red = "\x1b[0;91;40m";
    EXPECT_EQ(Output().substr(0, cyan.size() + 1), cyan + "\n");
    EXPECT_NE(Output().find("\a" + cyan + file + red + " probably pornographic content (20 % of suspicious pixels)"
                  + cyan + "\n"),
        std::string::npos);
    EXPECT_EQ(Output().substr(Output().size() - 4), "\x1b[0m");
    // The log file never holds colour sequences.
    EXPECT_EQ(Log().find('\x1b'), std::string::npos);
}

// ---- Log file ---------------------------------------------------------------

struct LogCase
{
    const char* name;
    bool existing;
    std::vector<std::string> switches;
    bool keepsOld;
    bool written;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleLogModes : public ConsoleRunTest, public ::testing::WithParamInterface<LogCase>
{
};

TEST_P(ConsoleLogModes, AppendOrOverwrite)
{
    const std::string old = "old content\r\n";
    if (GetParam().existing)
        std::ofstream(m_work + "/keldaw32c.log", std::ios::binary) << old;
    Picture("r1.bmp");
    std::vector<std::string> arguments = { m_pictures };
    arguments.insert(arguments.end(), GetParam().switches.begin(), GetParam().switches.end());
    EXPECT_EQ(Run(arguments), 0);
    const std::string fresh = LogHeader + Rule + "Tested files    : 1\r\nSuspicious files: 0\r\n";
    if (!GetParam().written)
        EXPECT_EQ(Log(), GetParam().existing ? old : "");
    else
        EXPECT_EQ(Log(), (GetParam().keepsOld ? old : "") + fresh);
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ConsoleLogModes,
    ::testing::Values(LogCase { "AppendsToExisting", true, {}, true, true },
        LogCase { "AppendCreatesMissing", false, {}, false, true },
        LogCase { "OverwriteEmptiesExisting", true, { "/RPA-", "/RPO" }, false, true },
        LogCase { "BothOnOverwrites", true, { "/RPO" }, false, true },
        LogCase { "BothOffWritesNothing", true, { "/RPA-" }, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// The log's trouble is told before anything is renamed or deleted, and again at the
// end, in plain colours; the counters still follow.
TEST_F(ConsoleRunTest, UnwritableLogIsToldBeforeTheScanAndCountersFollow)
{
    PlatFakeConsoleReset(true, true, 80);
    fs::create_directory(m_work + "/keldaw32c.log");
    const std::string file = Picture("r20.bmp");
    m_out.str("");
    ConsoleOut = &m_out;
    ConsoleErr = &m_out; // one stream shows the order
    ConsoleStart();
    EXPECT_EQ(RunKeldaw32c({ m_pictures, "/RPO" }, m_program), 1);
    ConsoleFinish();
    const std::string cyan = "\x1b[0;36;40m";
    const std::string plain = "\x1b[0m";
    const std::string warning = plain + "keldaw32c: log file keldaw32c.log cannot be written: Is a directory\n" + cyan;
    const std::string error = plain + "keldaw32c: cannot write log file keldaw32c.log: Is a directory\n" + cyan;
    const std::string counters = "\nTested files    : 1\nSuspicious files: 1\n";
    const size_t warned = Output().find("Scan in progress, please wait ...\n" + warning);
    const size_t judged = Output().find(file);
    const size_t failed = Output().find(error + counters);
    EXPECT_NE(warned, std::string::npos) << Output();
    EXPECT_NE(failed, std::string::npos) << Output();
    EXPECT_LT(warned, judged);
    EXPECT_LT(judged, failed);
    EXPECT_TRUE(PlatFakeConsoleRestored());
}

// Finding out whether the log can be written changes nothing: an old log that is
// to be overwritten is whole until the end of the scan.
TEST_F(ConsoleRunTest, WritableLogIsNotToldAboutNorChangedBeforeTheEnd)
{
    std::ofstream(m_work + "/keldaw32c.log", std::ios::binary) << "old\r\n";
    Picture("r1.bmp");
    EXPECT_EQ(Run({ m_pictures, "/RPO" }), 0);
    EXPECT_EQ(m_err.str(), "");
    EXPECT_EQ(logWhileJudging, "old\r\n");
    EXPECT_EQ(Log().rfind(LogHeader, 0), 0u);
}

// A path longer than the system takes could only be counted, never judged: it is
// named on the error stream instead.
TEST_F(ConsoleRunTest, PathsTooLongToJudgeAreNamed)
{
    const std::string judgedFile = Picture("r20.bmp");
    int fd = ::open(m_pictures.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = m_pictures;
    for (int level = 0; level < 16; ++level) {
        const std::string name(250, 'a');
        ::mkdirat(fd, name.c_str(), 0700);
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = sub;
        path += "/" + name;
    }
    ASSERT_GE(fd, 0);
    // A name that makes the path one byte too long.
    const size_t length = 4096 - path.size() - 1;
    ASSERT_TRUE(length >= 8 && length <= 255) << length;
    const std::string name = "r30" + std::string(length - 7, 'x') + ".bmp";
    ::close(::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600));
    ::close(fd);
    EXPECT_EQ(Run({ m_pictures, "/RPA-" }), 0);
    EXPECT_EQ(judged, std::vector<std::string> { judgedFile });
    EXPECT_EQ(m_err.str(), "keldaw32c: not scanned, path longer than 4095 bytes: " + path + "/" + name + "\n");
    ASSERT_EQ(std::system(("rm -rf '" + m_pictures + "/" + std::string(250, 'a') + "'").c_str()), 0);
}

// Pictures the library could not open are named after the scan's usual output, one line
// each up to twenty, then the count; the counters and the log stay as they were.
TEST_F(ConsoleRunTest, UnreadablePicturesAreNamedAfterTheCounters)
{
    struct Case
    {
        const char* name;
        int unreadable; // pictures named r102-<n>.bmp, which the stand-in cannot open
        std::string lastLine;
    };
    const Case cases[] = {
        { "None", 0, "" },
        { "One", 1, "keldaw32c: could not read 0 folders and 1 file; nothing in them was judged.\n" },
        { "Twenty", 20, "keldaw32c: could not read 0 folders and 20 files; nothing in them was judged.\n" },
        { "MoreThanTwenty",
            23,
            "keldaw32c: could not read 0 folders and 23 files (3 not listed above); nothing in them was judged.\n" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(m_pictures);
        fs::create_directories(m_pictures);
        const std::string suspicious = Picture("r20.bmp");
        std::set<std::string> closed;
        for (int index = 0; index < test.unreadable; ++index)
            closed.insert(Picture("r102-" + std::to_string(index) + ".bmp"));
        EXPECT_EQ(Run({ m_pictures, "/RPO", "/SFL" }), 0);
        const std::string counters = "Tested files    : " + std::to_string(test.unreadable + 1)
            + "\nSuspicious files: 1\n";
        EXPECT_EQ(AfterBanner(), Verdict(suspicious, 20) + "\n\n" + counters);
        EXPECT_EQ(Log(), LogHeader + Verdict(suspicious, 20) + "\r\n" + Rule + "Tested files    : "
                + std::to_string(test.unreadable + 1) + "\r\nSuspicious files: 1\r\n");
        std::vector<std::string> lines;
        std::istringstream err(m_err.str());
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        if (test.unreadable == 0) {
            EXPECT_EQ(m_err.str(), "");
            continue;
        }
        ASSERT_EQ(lines.size(), static_cast<size_t>(std::min(test.unreadable, 20) + 1));
        EXPECT_EQ(lines.back() + "\n", test.lastLine);
        for (size_t index = 0; index + 1 < lines.size(); ++index) {
            const std::string prefix = "keldaw32c: could not read ";
            ASSERT_EQ(lines[index].rfind(prefix, 0), 0U) << lines[index];
            EXPECT_EQ(closed.count(lines[index].substr(prefix.size())), 1U) << lines[index];
        }
    }
}

// A child can hide pictures from a parent's scan by closing a folder or a picture to
// others. Run as a user the permissions bind (as root nothing is closed).
TEST_F(ConsoleRunTest, ClosedFoldersAndPicturesAreNamed)
{
    const std::string open = Picture("r20.bmp");
    const std::string closedPicture = Picture("r30.bmp");
    fs::create_directories(m_pictures + "/hidden/deeper");
    std::ofstream(m_pictures + "/hidden/r40.bmp") << "x";
    fs::create_directories(m_pictures + "/empty");
    fs::permissions(m_top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chmod(closedPicture.c_str(), 0), 0);
    ASSERT_EQ(::chmod((m_pictures + "/hidden").c_str(), 0), 0);
    ASSERT_EQ(::chmod(m_work.c_str(), 0777), 0);

    const std::string closedFolder = m_pictures + "/hidden/";
    EXPECT_EQ(RunAsUserOfThePermissions({ m_pictures, "/RPA-" }),
        Verdict(open, 20) + "\n\nTested files    : 2\nSuspicious files: 1\n|"
            + "keldaw32c: could not read " + closedFolder + "\n"
            + "keldaw32c: could not read " + closedPicture + "\n"
            + "keldaw32c: could not read 1 folder and 1 file; nothing in them was judged.\n");
    // A scan of the closed folder itself finds nothing, and says why before the prompt.
    EXPECT_EQ(RunAsUserOfThePermissions({ closedFolder, "/RPA-" }),
        NoFilesText + "|keldaw32c: could not read " + closedFolder + "\n"
            + "keldaw32c: could not read 1 folder and 0 files; nothing in them was judged.\n");
    ::chmod((m_pictures + "/hidden").c_str(), 0700);
}

struct LinkCase
{
    const char* name;
    bool ownLink;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsolePlantedLink : public ConsoleRunTest, public ::testing::WithParamInterface<LinkCase>
{
};

// A link planted under the log's name by another user is never followed (a run by root
// would truncate whatever it points at); the user's own link is.
TEST_P(ConsolePlantedLink, OnlyTheUsersOwnLinkIsFollowed)
{
    const std::string target = m_top + "/precious";
    std::ofstream(target, std::ios::binary) << "precious\n";
    const std::string link = m_work + "/keldaw32c.log";
    fs::create_symlink(target, link);
    if (!GetParam().ownLink) {
        constexpr uid_t Nobody = 65534;
        if (::geteuid() != 0 || ::lchown(link.c_str(), Nobody, Nobody) != 0)
            GTEST_SKIP() << "giving the link to another user needs root";
    }
    Picture("r20.bmp");
    const int code = Run({ m_pictures, "/RPO" });
    const std::string content = ReadTestFile(target);
    if (GetParam().ownLink) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(m_err.str(), "");
        EXPECT_EQ(content.rfind(LogHeader, 0), 0u) << content;
    } else {
        EXPECT_EQ(code, 1);
        const std::string why = "it is a symbolic link owned by another user, which is not followed\n";
        EXPECT_EQ(m_err.str(),
            "keldaw32c: log file keldaw32c.log cannot be written: " + why
                + "keldaw32c: cannot write log file keldaw32c.log: " + why);
        EXPECT_EQ(content, "precious\n");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(Output().find("\nTested files    : 1\nSuspicious files: 1\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
    ConsolePlantedLink,
    ::testing::Values(LinkCase { "OwnedByAnotherUser", false }, LinkCase { "OwnedByTheUser", true }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- All drives -------------------------------------------------------------

TEST_F(ConsoleRunTest, StarListsFixedDisksAndPlusNetworkFilesystems)
{
    fs::create_directories(m_pictures + "/disk");
    fs::create_directories(m_pictures + "/share");
    const std::string onDisk = Picture("disk/r20.bmp");
    const std::string onShare = Picture("share/r30.bmp");
    PlatFakeSetMounts({ PlatMount { m_pictures + "/share", "cifs", "0:60", "/", false },
        PlatMount { m_pictures + "/disk", "ext4", "8:1", "/", false },
        PlatMount { "/proc", "proc", "0:20", "/", false } });
    EXPECT_EQ(Run({ "*" }), 0);
    EXPECT_EQ(judged, std::vector<std::string> { onDisk });
    judged.clear();
    EXPECT_EQ(Run({ "+" }), 0);
    EXPECT_EQ(judged, std::vector<std::string> { onShare });
}

TEST(ConsoleExtension, LastDotNotFollowedBySlash)
{
    EXPECT_EQ(keldalib::PictureExtension("/a/B.JPEG"), ".JPEG");
    EXPECT_EQ(keldalib::PictureExtension("/a.bmp/file"), "");
    EXPECT_EQ(keldalib::PictureExtension("/a/x.bmp.txt"), ".txt");
    EXPECT_EQ(keldalib::PictureExtension("/a/x.bm:p"), "");
    EXPECT_EQ(keldalib::PictureExtension("/a/.bmp"), ".bmp");
    EXPECT_EQ(keldalib::PictureExtension("/a/x"), "");
}

} // namespace
