// Runs the built console scanner with the real recognition library: through
// pipes for the verdicts and the log, and on a pseudo-terminal for the keyboard
// and the terminal's mode.

#include "shared/tests/testfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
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

TEST_F(TerminalTest, InputThatIsNoTerminalNeverWaits)
{
    std::string output;
    EXPECT_EQ(RunPiped({}, output), 0);
    EXPECT_NE(output.find("No file(s) found. Run program with \"/?\" parameter for help.\n"
                          "Press [ENTER] to exit program.\n"),
        std::string::npos);
    output.clear();
    EXPECT_EQ(RunPiped({ "/?" }, output), 0);
    EXPECT_EQ(output.size(), 23u * 80u);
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

} // namespace
