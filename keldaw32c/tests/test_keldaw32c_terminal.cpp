// Runs the built console scanner with the real recognition library: through
// pipes for the verdicts and the log, and on a pseudo-terminal for the keyboard
// and the terminal's mode.

#include "shared/tests/testfiles.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace fs = std::filesystem;

namespace {

const std::string Program = KELDAW32C_PATH;

// A 24-bit uncompressed bitmap whose first skinPixels pixels are skin-toned
// (B=100, G=150, R=200) and the rest black.
void WriteBitmap(const std::string& path, int width, int height, int skinPixels)
{
    const int rowSize = (width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = static_cast<uint32_t>(rowSize * height);
    std::string file(54 + dataSize, '\0');
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, dataSize);
    int painted = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width && painted < skinPixels; ++x, ++painted) {
            const size_t at = 54 + static_cast<size_t>(y * rowSize + x * 3);
            file[at] = 100;
            file[at + 1] = static_cast<char>(150);
            file[at + 2] = static_cast<char>(200);
        }
    }
    std::ofstream(path, std::ios::binary) << file;
}

// A photo-like JPEG (a skin-toned disc on a gradient, with noise), so that judging it
// means a real conversion through the temporary bitmap.
void WriteJpeg(const std::string& path, int width, int height)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / width;
            const double dy = (y - height / 2.0) / height;
            const bool inside = dx * dx + dy * dy < 0.06;
            unsigned char* pixel = &row[static_cast<size_t>(x) * 3];
            pixel[0]
                = static_cast<unsigned char>(std::clamp((inside ? 200 : 60 + 120 * x / width) + noise(random), 0, 255));
            pixel[1] = static_cast<unsigned char>(
                std::clamp((inside ? 150 : 90 + 100 * y / height) + noise(random), 0, 255));
            pixel[2]
                = static_cast<unsigned char>(std::clamp((inside ? 110 : 160 - 60 * x / width) + noise(random), 0, 255));
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

class TerminalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "keldaw32c_e2e_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_top = pattern;
        m_pictures = m_top + "/pictures";
        m_work = m_top + "/work";
        fs::create_directories(m_pictures);
        fs::create_directories(m_work);
    }

    void TearDown() override
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        fs::remove_all(m_top);
    }

    // Runs the program with standard input from /dev/null and output into a pipe.
    int RunPiped(const std::vector<std::string>& arguments, std::string& output)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            const int nullFd = ::open("/dev/null", O_RDONLY);
            ::dup2(nullFd, STDIN_FILENO);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::close(pipeFds[0]);
            Exec(arguments);
        }
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
            output.append(buffer, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the program on a new pseudo-terminal of 80 columns.
    void StartOnTerminal(const std::vector<std::string>& arguments)
    {
        struct winsize size
        {
        };
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &size), 0);
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            ::close(m_master);
            ::login_tty(::dup(m_slave));
            Exec(arguments);
        }
    }

    [[noreturn]] void Exec(const std::vector<std::string>& arguments) const
    {
        if (::chdir(m_work.c_str()) != 0)
            ::_exit(126);
        ::setenv("LANG", "C.UTF-8", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(Program.c_str()));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(Program.c_str(), argv.data());
        ::_exit(127);
    }

    // Reads the terminal until @p text has appeared @p times in all output so far.
    // A generous limit keeps a broken program from hanging the test run.
    bool WaitFor(const std::string& text, size_t times = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Count(text) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            struct pollfd fd
            {
                m_master, POLLIN, 0
            };
            if (::poll(&fd, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
            if (n <= 0)
                return Count(text) >= times;
            m_screen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (size_t at = m_screen.find(text); at != std::string::npos; at = m_screen.find(text, at + 1))
            ++count;
        return count;
    }

    void Type(const std::string& keys) const
    {
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the output until the program has ended, then collects its status.
    // The test keeps the terminal's other end open, so the end shows only in waitpid.
    int Finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            ended = ended || ::waitpid(m_child, &status, WNOHANG) == m_child;
            struct pollfd fd
            {
                m_master, POLLIN, 0
            };
            if (::poll(&fd, 1, ended ? 0 : 100) <= 0) {
                if (ended)
                    break;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
            if (n <= 0 && ended)
                break;
            if (n > 0)
                m_screen.append(buffer, static_cast<size_t>(n));
        }
        if (!ended) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, &status, 0);
        }
        m_child = -1;
        return status;
    }

    bool TerminalIsCanonical() const
    {
        struct termios mode
        {
        };
        return ::tcgetattr(m_slave, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    }

    // Many suspicious pictures with long names: the verdict lines fill the
    // terminal's buffer long before the scan ends, so the program waits on
    // its output and cannot finish before the keys sent arrive.
    void MakeManyPictures()
    {
        const std::string longName(150, 'p');
        for (int i = 0; i < 3000; ++i)
            WriteBitmap(m_pictures + "/" + longName + std::to_string(i) + ".bmp", 10, 10, 50);
    }

    std::string m_top;
    std::string m_pictures;
    std::string m_work;
    std::string m_screen;
    int m_master = -1;
    int m_slave = -1;
    pid_t m_child = -1;
};

TEST_F(TerminalTest, VerdictsCountersAndLogWithTheRealLibrary)
{
    // 100 x 100 pixels: the result is the skin pixel count divided by 100.
    WriteBitmap(m_pictures + "/fourteen.bmp", 100, 100, 1400);
    WriteBitmap(m_pictures + "/fifteen.bmp", 100, 100, 1500);
    WriteBitmap(m_pictures + "/eightyfour.BMP", 100, 100, 8400);
    WriteBitmap(m_pictures + "/eightyfive.bmp", 100, 100, 8500);
    WriteBitmap(m_pictures + "/never.jpeg", 100, 100, 5000);
    std::ofstream(m_pictures + "/broken.gif") << "GIF89a";
    std::ofstream(m_pictures + "/notes.txt") << "text";

    std::string output;
    EXPECT_EQ(RunPiped({ m_pictures }, output), 0);
    const std::string fifteen = m_pictures + "/fifteen.bmp probably pornographic content (15 % of suspicious pixels)\n";
    const std::string eightyFour
        = m_pictures + "/eightyfour.BMP probably pornographic content (84 % of suspicious pixels)\n";
    EXPECT_NE(output.find(fifteen), std::string::npos) << output;
    EXPECT_NE(output.find(eightyFour), std::string::npos) << output;
    EXPECT_EQ(output.find("fourteen"), std::string::npos);
    EXPECT_EQ(output.find("eightyfive"), std::string::npos);
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "no colours into a pipe";
    EXPECT_NE(output.find("\nTested files    : 5\nSuspicious files: 2\n"), std::string::npos) << output;

    const std::string log = ReadTestFile(m_work + "/keldaw32c.log");
    const std::string rule = std::string(78, '-') + "\r\n";
    ASSERT_EQ(log.rfind(rule + "KeldA\r\n", 0), 0u) << log;
    const size_t headerEnd = log.find(rule, rule.size());
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string body = log.substr(headerEnd + rule.size());
    const std::string entry15 = fifteen.substr(0, fifteen.size() - 1) + "\r\n";
    const std::string entry84 = eightyFour.substr(0, eightyFour.size() - 1) + "\r\n";
    const std::string tail = rule + "Tested files    : 5\r\nSuspicious files: 2\r\n";
    EXPECT_TRUE(body == entry15 + entry84 + tail || body == entry84 + entry15 + tail) << body;
}

// Every picture type, suspicious and not, damaged pictures, files of other types and nested
// folders, in the same order of creation each time so the listing comes out the same.
void WriteMixedTree(const std::string& root)
{
    const fs::path samples = TEST_DATA_DIR;
    for (int copy = 0; copy < 3; ++copy) {
        const std::string folder = root + "/set" + std::to_string(copy) + (copy == 1 ? "/inner" : "");
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(samples)) {
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
        }
        for (int skin : { 0, 14, 15, 50, 84, 85, 100 })
            WriteBitmap(folder + "/skin" + std::to_string(skin) + ".bmp", 10, 10, skin);
        WriteJpeg(folder + "/disc.jpg", 400 + copy * 10, 300);
        const std::string jpeg = ReadTestFile(folder + "/disc.jpg");
        std::ofstream(folder + "/cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
        std::ofstream(folder + "/text.gif") << "no picture";
        std::ofstream(folder + "/empty.wmf");
        std::ofstream(folder + "/notes.txt") << "notes";
    }
}

// The files under a folder, each with its size, in a fixed order.
std::string TreeListing(const std::string& root)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            lines.push_back(entry.path().string() + " " + std::to_string(entry.file_size()));
    }
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const std::string& line : lines)
        listing += line + "\n";
    return listing;
}

// The log without its date line, which differs from run to run.
std::string LogWithoutDate(const std::string& log)
{
    std::istringstream in(log);
    std::string text;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number != 3)
            text += line + "\n";
    }
    return text;
}

// On any number of threads a scan shows, logs, renames and deletes exactly what a scan of one
// picture at a time does.
TEST_F(TerminalTest, ScanOnSeveralThreadsMatchesOneThreadByteForByte)
{
    for (const char* action : { "/SFL", "/SFR", "/SFD" }) {
        std::string expectedOutput;
        std::string expectedLog;
        std::string expectedTree;
        for (const char* threads : { "/THREADS=1", "/THREADS=2", "/THREADS=8" }) {
            SCOPED_TRACE(std::string(action) + " " + threads);
            const std::string tree = m_pictures + "/tree";
            fs::remove_all(tree);
            WriteMixedTree(tree);
            fs::remove(m_work + "/keldaw32c.log");
            std::string output;
            ASSERT_EQ(RunPiped({ tree, action, threads, "/RPO" }, output), 0);
            const std::string log = LogWithoutDate(ReadTestFile(m_work + "/keldaw32c.log"));
            if (expectedOutput.empty()) {
                expectedOutput = output;
                expectedLog = log;
                expectedTree = TreeListing(tree);
                // The tree holds suspicious pictures, so the comparison means something.
                EXPECT_NE(output.find("probably pornographic content"), std::string::npos) << output;
                EXPECT_EQ(output.find("Suspicious files: 0"), std::string::npos) << output;
                continue;
            }
            EXPECT_EQ(output, expectedOutput);
            EXPECT_EQ(log, expectedLog);
            EXPECT_EQ(TreeListing(tree), expectedTree);
        }
    }
}

TEST_F(TerminalTest, InputThatIsNoTerminalNeverWaits)
{
    std::string output;
    EXPECT_EQ(RunPiped({}, output), 0);
    EXPECT_NE(output.find("No file(s) found. Run program with \"/?\" parameter for help.\n"
                          "Press [ENTER] to exit program.\n"),
        std::string::npos);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "keldaw32c /? | cat": one line per row of the help, without the blanks that fill it.
TEST_F(TerminalTest, HelpThroughAPipeIs23Lines)
{
    std::string output;
    EXPECT_EQ(RunPiped({ "/?" }, output), 0);
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), 23u) << output;
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(lines.front(), "Command line options for running KeldA for Windows 95-XP, (console edition)");
    EXPECT_EQ(lines.back(), "*** Press [ENTER] to exit ***");
    for (const std::string& line : lines)
        EXPECT_TRUE(line.empty() || (line.size() <= 80 && line.back() != ' ')) << '"' << line << '"';
}

// "keldaw32c FOLDER > scan.txt": the banner, the verdicts and the counters read as lines,
// with no colours, bells or cursor tricks in the file.
TEST_F(TerminalTest, ScanIntoAFileReadsAsLines)
{
    WriteBitmap(m_pictures + "/fifteen.bmp", 100, 100, 1500);
    WriteBitmap(m_pictures + "/clean.bmp", 100, 100, 100);
    const std::string file = m_top + "/scan.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        Exec({ m_pictures, "/AL" });
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string written = ReadTestFile(file);
    EXPECT_EQ(written.find_first_of("\x1b\a\b\r"), std::string::npos) << written;
    const std::vector<std::string> lines = Lines(written);
    ASSERT_EQ(lines.size(), 19u) << written;
    std::string edge;
    for (int i = 0; i < 56; ++i)
        edge += "─";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(11, ' ') + "┌" + edge + "┐");
    EXPECT_EQ(lines[3], std::string(11, ' ') + "│       KeldA for Windows 95-XP v1.0.0 [01.04.2006]      │");
    EXPECT_EQ(lines[12].substr(0, 14), std::string(11, ' ') + "└");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "Scan in progress, please wait ...");
    EXPECT_EQ(lines[15], m_pictures + "/fifteen.bmp probably pornographic content (15 % of suspicious pixels)");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "Tested files    : 2");
    EXPECT_EQ(lines[18], "Suspicious files: 1");
}

TEST_F(TerminalTest, EscapeAsksUntilAnsweredAndTheTerminalIsRestored)
{
    MakeManyPictures();
    StartOnTerminal({ m_pictures });
    ASSERT_TRUE(WaitFor("Scan in progress, please wait ...")) << m_screen;
    EXPECT_FALSE(TerminalIsCanonical()) << "keys are read one by one during the scan";
    Type("\x1b");
    ASSERT_TRUE(WaitFor("Stop process [Y/N] ?"))
        << m_screen.substr(m_screen.size() > 2000 ? m_screen.size() - 2000 : 0);
    Type("x");
    Type("n");
    ASSERT_TRUE(WaitFor(" - Continue in scan process. "));
    Type("\x1b");
    ASSERT_TRUE(WaitFor("Stop process [Y/N] ?", 2));
    Type("Y");
    ASSERT_TRUE(WaitFor("Program aborted by user."));
    const int status = Finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Count("Stop process [Y/N] ? - Continue in scan process. "), 1u);
    EXPECT_EQ(Count("Stop process [Y/N] ?Program aborted by user."), 1u);
    EXPECT_TRUE(TerminalIsCanonical());

    // The log and the counters agree, and the stop came before the end.
    const size_t at = m_screen.find("Tested files    : ");
    ASSERT_NE(at, std::string::npos);
    const int tested = std::atoi(m_screen.c_str() + at + 18);
    EXPECT_GT(tested, 0);
    EXPECT_LT(tested, 3000);
    EXPECT_NE(ReadTestFile(m_work + "/keldaw32c.log").find("Tested files    : " + std::to_string(tested) + "\r\n"),
        std::string::npos);
}

TEST_F(TerminalTest, InterruptRestoresTheTerminal)
{
    MakeManyPictures();
    StartOnTerminal({ m_pictures });
    ASSERT_TRUE(WaitFor("Scan in progress, please wait ..."));
    EXPECT_FALSE(TerminalIsCanonical());
    Type("\x03"); // Ctrl+C
    const int status = Finish();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(TerminalIsCanonical());
    // The colours are reset as well, so the shell does not go on in cyan.
    EXPECT_EQ(m_screen.substr(m_screen.size() - 4), "\x1b[0m");
}

// ---- Job control ------------------------------------------------------------

// The program runs as a job of a small shell of the test's own: the shell leads a
// session on a new pseudo-terminal, starts the program in a process group of its own
// (in the foreground or the background), takes the terminal back when the job stops,
// and gives it to the job again on "fg". The shell reports what happens to the job.
class JobTest : public TerminalTest
{
protected:
    struct Event
    {
        char kind; // 'S' stopped (value: the signal), 'C' continued, 'X' ended (value: the status)
        int value;
    };

    void TearDown() override
    {
        if (m_job > 0)
            ::kill(-m_job, SIGKILL);
        if (m_events >= 0)
            ::close(m_events);
        if (m_commands >= 0)
            ::close(m_commands);
        TerminalTest::TearDown();
    }

    // @param output a file for standard output; empty for the terminal.
    void StartJob(const std::vector<std::string>& arguments, bool foreground, const std::string& output = "")
    {
        struct winsize size
        {
        };
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(::tcgetattr(m_slave, &m_before), 0);
        int events[2];
        int commands[2];
        ASSERT_EQ(::pipe(events), 0);
        ASSERT_EQ(::pipe(commands), 0);
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            ::close(m_master);
            ::close(events[0]);
            ::close(commands[1]);
            RunShell(arguments, foreground, output, events[1], commands[0]);
        }
        ::close(events[1]);
        ::close(commands[0]);
        m_events = events[0];
        m_commands = commands[1];
        const Event started = NextEvent();
        ASSERT_EQ(started.kind, 'P');
        m_job = started.value;
    }

    [[noreturn]] void RunShell(
        const std::vector<std::string>& arguments, bool foreground, const std::string& output, int events, int commands)
    {
        ::setsid();
        ::ioctl(m_slave, TIOCSCTTY, 0);
        // The shell hands the terminal over while not in its foreground.
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            if (foreground)
                ::tcsetpgrp(m_slave, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            ::dup2(m_slave, STDIN_FILENO);
            ::dup2(m_slave, STDERR_FILENO);
            const int out = output.empty() ? m_slave : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            Exec(arguments);
        }
        ::setpgid(job, job);
        if (foreground)
            ::tcsetpgrp(m_slave, job);
        const auto report = [events](char kind, int value) {
            char message[5];
            message[0] = kind;
            std::memcpy(message + 1, &value, sizeof(value));
            if (::write(events, message, sizeof(message)) != sizeof(message))
                ::_exit(1);
        };
        report('P', job);
        bool stopped = false;
        for (;;) {
            int status = 0;
            const pid_t changed = ::waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED);
            if (changed == job && WIFSTOPPED(status)) {
                stopped = true;
                ::tcsetpgrp(m_slave, ::getpgrp());
                report('S', WSTOPSIG(status));
            } else if (changed == job && WIFCONTINUED(status)) {
                stopped = false;
                report('C', 0);
            } else if (changed == job) {
                report('X', status);
                ::_exit(0);
            }
            struct pollfd command
            {
                commands, POLLIN, 0
            };
            char order = 0;
            if (::poll(&command, 1, 20) > 0 && ::read(commands, &order, 1) == 1) {
                if (order == 'F')
                    ::tcsetpgrp(m_slave, job);
                // 'F' (fg) or 'B' (bg). As in the usual shells, a job that runs gets no signal.
                if (stopped)
                    ::kill(-job, SIGCONT);
            }
        }
    }

    // Reads the terminal and the shell's reports for up to @p milliseconds, or until a report comes.
    bool Pump(int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            struct pollfd fds[2] = { { m_master, POLLIN, 0 }, { m_events, POLLIN, 0 } };
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
                if (n > 0)
                    m_screen.append(buffer, static_cast<size_t>(n));
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                char message[5];
                if (::read(m_events, message, sizeof(message)) == static_cast<ssize_t>(sizeof(message))) {
                    int value = 0;
                    std::memcpy(&value, message + 1, sizeof(value));
                    m_queue.push_back({ message[0], value });
                    return true;
                }
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    Event NextEvent()
    {
        for (int i = 0; m_queue.empty() && i < 600; ++i)
            Pump(100);
        if (m_queue.empty())
            return { '-', 0 };
        const Event event = m_queue.front();
        m_queue.pop_front();
        return event;
    }

    bool WaitForScreen(const std::string& text, size_t times = 1)
    {
        for (int i = 0; Count(text) < times && i < 600; ++i)
            Pump(100);
        return Count(text) >= times;
    }

    // The shell may have ended with the job: a closed pipe must not end the test.
    void Command(char order) const
    {
        void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::write(m_commands, &order, 1), 1);
        ::signal(SIGPIPE, previous);
    }

    struct termios Mode() const
    {
        struct termios mode
        {
        };
        ::tcgetattr(m_slave, &mode);
        return mode;
    }

    static bool Same(const struct termios& a, const struct termios& b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag
            && std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
    }

    bool KeysOneByOne() const { return (Mode().c_lflag & (ICANON | ECHO)) == 0; }

    // Waits a little for the mode to settle: the job sets it when it runs again.
    bool WaitForKeysOneByOne(bool wanted)
    {
        for (int i = 0; KeysOneByOne() != wanted && i < 100; ++i)
            Pump(50);
        return KeysOneByOne() == wanted;
    }

    // Hidden files of interrupted conversions left in the current folder.
    std::vector<std::string> LeftOverTemporaryFiles() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_work)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".$$$$$$$$", 0) == 0)
                left.push_back(name);
        }
        return left;
    }

    // Pictures whose judging takes a while, each through a conversion.
    void MakeManyJpegs()
    {
        WriteJpeg(m_pictures + "/photo0.jpg", 1600, 1200);
        for (int i = 1; i < 400; ++i)
            fs::create_hard_link(m_pictures + "/photo0.jpg", m_pictures + "/photo" + std::to_string(i) + ".jpg");
    }

    struct termios m_before
    {
    };
    int m_events = -1;
    int m_commands = -1;
    pid_t m_job = -1;
    std::deque<Event> m_queue;
};

enum class Place {
    Scan, ///< while pictures are being converted and judged
    StopQuestion, ///< at "Stop process [Y/N] ?"
    EnterPrompt, ///< at "Press [ENTER] to exit program."
};

struct SignalCase
{
    const char* name;
    Place place;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobSignals : public JobTest, public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P(JobSignals, EndOrStopWithTheTerminalRestoredAndNoTemporaryFile)
{
    const Place place = GetParam().place;
    const int signal = GetParam().signal;
    if (place == Place::EnterPrompt) {
        StartJob({ m_top + "/missing" }, true);
        ASSERT_TRUE(WaitForScreen("Press [ENTER] to exit program."));
    } else {
        MakeManyJpegs();
        StartJob({ m_pictures }, true);
        ASSERT_TRUE(WaitForScreen("Scan in progress, please wait ..."));
        Pump(300); // well into the conversions
        if (place == Place::StopQuestion) {
            Type("\x1b");
            ASSERT_TRUE(WaitForScreen("Stop process [Y/N] ?"));
        }
    }
    const bool keysOneByOne = place != Place::EnterPrompt;
    EXPECT_EQ(KeysOneByOne(), keysOneByOne);

    // Ctrl+C and Ctrl+Z come from the keyboard, the others from another process.
    if (signal == SIGINT)
        Type("\x03");
    else if (signal == SIGTSTP)
        Type("\x1a");
    else
        ::kill(m_job, signal);

    Event event = NextEvent();
    if (signal == SIGTSTP) {
        ASSERT_EQ(event.kind, 'S');
        EXPECT_EQ(event.value, SIGTSTP);
        EXPECT_TRUE(Same(Mode(), m_before)) << "the shell gets the terminal as it was";
        Command('F');
        EXPECT_EQ(NextEvent().kind, 'C');
        EXPECT_TRUE(WaitForKeysOneByOne(keysOneByOne)) << "fg brings back the mode it had";
        // It runs on as before and ends normally.
        if (place == Place::Scan) {
            Type("\x1b");
            ASSERT_TRUE(WaitForScreen("Stop process [Y/N] ?"));
        }
        Type(place == Place::EnterPrompt ? "\r" : "y");
        event = NextEvent();
        ASSERT_EQ(event.kind, 'X');
        ASSERT_TRUE(WIFEXITED(event.value));
        EXPECT_EQ(WEXITSTATUS(event.value), 0);
    } else {
        ASSERT_EQ(event.kind, 'X');
        ASSERT_TRUE(WIFSIGNALED(event.value));
        EXPECT_EQ(WTERMSIG(event.value), signal);
    }
    m_job = -1;
    EXPECT_TRUE(Same(Mode(), m_before));
    EXPECT_EQ(LeftOverTemporaryFiles(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Cases,
    JobSignals,
    ::testing::Values(SignalCase { "IntDuringScan", Place::Scan, SIGINT },
        SignalCase { "TermDuringScan", Place::Scan, SIGTERM },
        SignalCase { "TstpDuringScan", Place::Scan, SIGTSTP },
        SignalCase { "PipeDuringScan", Place::Scan, SIGPIPE },
        SignalCase { "IntAtStopQuestion", Place::StopQuestion, SIGINT },
        SignalCase { "TermAtStopQuestion", Place::StopQuestion, SIGTERM },
        SignalCase { "TstpAtStopQuestion", Place::StopQuestion, SIGTSTP },
        SignalCase { "PipeAtStopQuestion", Place::StopQuestion, SIGPIPE },
        SignalCase { "IntAtEnterPrompt", Place::EnterPrompt, SIGINT },
        SignalCase { "TermAtEnterPrompt", Place::EnterPrompt, SIGTERM },
        SignalCase { "TstpAtEnterPrompt", Place::EnterPrompt, SIGTSTP },
        SignalCase { "PipeAtEnterPrompt", Place::EnterPrompt, SIGPIPE }),
    [](const auto& info) { return std::string(info.param.name); });

// "keldaw32c DIR &": a background job leaves the terminal's mode alone (changing it
// would stop the job), and takes it over once brought to the foreground.
TEST_F(JobTest, BackgroundRunLeavesTheTerminalAloneUntilBroughtForward)
{
    MakeManyJpegs();
    StartJob({ m_pictures }, false);
    ASSERT_TRUE(WaitForScreen("Scan in progress, please wait ..."));
    Pump(500);
    ASSERT_TRUE(m_queue.empty()) << m_queue.front().kind << m_queue.front().value
                                 << m_screen.substr(m_screen.size() > 3000 ? m_screen.size() - 3000 : 0);
    EXPECT_TRUE(Same(Mode(), m_before));
    Command('F'); // the job runs on: no stop, so no report of going on
    EXPECT_TRUE(WaitForKeysOneByOne(true));
    Type("\x1b");
    ASSERT_TRUE(WaitForScreen("Stop process [Y/N] ?"));
    Type("y");
    const Event end = NextEvent();
    ASSERT_EQ(end.kind, 'X');
    ASSERT_TRUE(WIFEXITED(end.value));
    EXPECT_EQ(WEXITSTATUS(end.value), 0);
    m_job = -1;
    EXPECT_TRUE(Same(Mode(), m_before));
}

TEST_F(JobTest, BackgroundRunToTheEndIsNeverStopped)
{
    WriteBitmap(m_pictures + "/a.bmp", 10, 10, 50);
    StartJob({ m_pictures }, false);
    const Event end = NextEvent();
    ASSERT_EQ(end.kind, 'X') << end.value;
    ASSERT_TRUE(WIFEXITED(end.value));
    EXPECT_EQ(WEXITSTATUS(end.value), 0);
    m_job = -1;
    EXPECT_TRUE(Same(Mode(), m_before));
    WaitForScreen("Suspicious files: 1");
    EXPECT_EQ(Count("Suspicious files: 1"), 1u);
}

// "keldaw32c DIR | head": the reader goes away, the next write ends the program by
// SIGPIPE, and the terminal the keys came from is back in its mode.
TEST_F(JobTest, ClosedPipeEndsTheRunWithTheTerminalRestored)
{
    MakeManyPictures();
    const std::string fifo = m_top + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StartJob({ m_pictures }, true, fifo);
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string head;
    char buffer[4096];
    while (head.find("probably pornographic content") == std::string::npos) {
        const ssize_t n = ::read(reader, buffer, sizeof(buffer));
        ASSERT_GT(n, 0);
        head.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(KeysOneByOne());
    ::close(reader);
    const Event end = NextEvent();
    ASSERT_EQ(end.kind, 'X');
    ASSERT_TRUE(WIFSIGNALED(end.value));
    EXPECT_EQ(WTERMSIG(end.value), SIGPIPE);
    m_job = -1;
    EXPECT_TRUE(Same(Mode(), m_before));
}

// With the output going to a file, the question still shows where the user types.
TEST_F(JobTest, PromptShowsOnTheTerminalWhenTheOutputIsRedirected)
{
    const std::string output = m_top + "/output.txt";
    StartJob({ m_top + "/missing" }, true, output);
    ASSERT_TRUE(WaitForScreen("Press [ENTER] to exit program.\r\n")) << m_screen;
    EXPECT_EQ(m_screen.find("No file(s) found"), std::string::npos) << "the rest goes to the file";
    Type("\r");
    const Event end = NextEvent();
    ASSERT_EQ(end.kind, 'X');
    ASSERT_TRUE(WIFEXITED(end.value));
    EXPECT_EQ(WEXITSTATUS(end.value), 0);
    m_job = -1;
    const std::string written = ReadTestFile(output);
    EXPECT_NE(written.find("No file(s) found. Run program with \"/?\" parameter for help.\n"
                           "Press [ENTER] to exit program.\n"),
        std::string::npos)
        << written;
    EXPECT_TRUE(Same(Mode(), m_before));
}

} // namespace
