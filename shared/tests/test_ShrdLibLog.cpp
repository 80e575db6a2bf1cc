/*
 * Checks that writing the log puts a header with product and time before the entries in LogLines,
 * and that mode and size limit decide between appending and starting anew. The expected files are
 * compared byte for byte, so the fixture fixes time zone, locale and clock and gives each test a
 * folder of its own. LogLines is shared with the code under test: tests fill it, then call
 * WriteLogFile. The limit cases run on the same fixture with a table of old file sizes.
 */
#include "shared/ShrdLibLog.h"
#include "shared/tests/testfiles.h"

#include "shared/platform/fake/PlatClockFake.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string Rule = std::string(78, '-') + "\r\n";
// 2026-12-15 02:54:29 UTC
constexpr std::time_t Moment = 1797303269;
// Moment as it reads in UTC, with month first and a two-digit year; another time zone would change
// this text.
const std::string KeldaHeader = Rule + "Kelda for Windows 95-XP\r\n12/15/26, 02:54:29\r\n" + Rule;

class LogTest : public ::testing::Test
{
protected:
    // Zone, locale and clock belong to the whole process, so they are set again before each test.
    // The tests also count on LogLines being empty after CreateLogLines.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
        PlatFakeSetNow(Moment);
        CreateLogLines();
        std::string pattern = (fs::temp_directory_path() / "log_test_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = m_folder + "/test.log";
    }

    void TearDown() override { fs::remove_all(m_folder); }

    void Put(const std::string& content) const { WriteTestFile(m_file, content); }

    std::string Get() const { return ReadTestFile(m_file); }

    std::string m_folder;
    std::string m_file;
};

TEST_F(LogTest, WritesHeaderThenEntriesUnchanged)
{
    LogLines.push_back("first\r\n");
    // Entries bring their own line ends. This one has none, so the next entry continues on the
    // same line.
    LogLines.push_back("joined ");
    LogLines.push_back("on one line\r\n");
    ASSERT_TRUE(WriteLogFile(m_file, LogModeOverwrite, LogProductKelda, 1024));
    EXPECT_EQ(Get(), KeldaHeader + "first\r\njoined on one line\r\n");
}

TEST_F(LogTest, EmptyListGivesHeaderOnlyAndProductOutsideTableGivesNoProductLine)
{
    ASSERT_TRUE(WriteLogFile(m_file, LogModeOverwrite, LogProductFenra, 1024));
    EXPECT_EQ(Get(), Rule + "Fenra for Windows 95-XP\r\n12/15/26, 02:54:29\r\n" + Rule);
    // Product 6 has no name in the table: its line is dropped, while the time and both rules stay.
    ASSERT_TRUE(WriteLogFile(m_file, LogModeOverwrite, 6, 1024));
    EXPECT_EQ(Get(), Rule + "12/15/26, 02:54:29\r\n" + Rule);
}

TEST_F(LogTest, EveryWriteRepeatsAllEntries)
{
    LogLines.push_back("a\r\n");
    ASSERT_TRUE(WriteLogFile(m_file, LogModeAppend, LogProductKelda, 1024));
    // Writing does not empty LogLines, so the second block in the file holds a again before b.
    LogLines.push_back("b\r\n");
    ASSERT_TRUE(WriteLogFile(m_file, LogModeAppend, LogProductKelda, 1024));
    EXPECT_EQ(Get(), KeldaHeader + "a\r\n" + KeldaHeader + "a\r\nb\r\n");
}

struct LimitCase
{
    const char* name;
    int mode;
    // Counted in units of 1024 bytes: 1024 means 1,048,576 bytes, the size used in the
    // AtLimitAppends case.
    int32_t limitKb;
    int64_t oldSize; // -1: no file
    bool keepsOld;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogSizeLimit : public LogTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LogSizeLimit, AppendsOrStartsAnew)
{
    const LimitCase& c = GetParam();
    // The check for -1 must come before the cast, which would turn it into a huge length.
    const std::string old = c.oldSize < 0 ? "" : std::string(static_cast<size_t>(c.oldSize), 'x');
    if (c.oldSize >= 0)
        Put(old);
    ASSERT_TRUE(WriteLogFile(m_file, c.mode, LogProductKelda, c.limitKb));
    EXPECT_EQ(Get(), (c.keepsOld ? old : std::string()) + KeldaHeader);
}

// Only a file larger than the limit is started anew. With limit 0 a single byte is already too
// much, but an empty file is not.
INSTANTIATE_TEST_SUITE_P(Cases,
    LogSizeLimit,
    ::testing::Values(LimitCase { "AtLimitAppends", LogModeAppend, 1024, 1048576, true },
        LimitCase { "OneByteOverLimitRewrites", LogModeAppend, 1024, 1048577, false },
        LimitCase { "LimitZeroRewritesNonEmpty", LogModeAppend, 0, 1, false },
        LimitCase { "LimitZeroAppendsToEmpty", LogModeAppend, 0, 0, true },
        LimitCase { "LimitZeroCreatesMissing", LogModeAppend, 0, -1, true },
        LimitCase { "OverwriteIgnoresLimit", LogModeOverwrite, 1024, 10, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, FileSizeCodes)
{
    EXPECT_EQ(LogFileSize(m_file), -1);
    Put("12345");
    EXPECT_EQ(LogFileSize(m_file), 5);
    // A folder exists but cannot be read as a file.
    EXPECT_EQ(LogFileSize(m_folder), 0);
}

TEST_F(LogTest, UnwritableFileFailsWithReasonNamingTheFile)
{
    std::string error;
    const std::string name = m_folder + "/missing/test.log";
    // The missing parent folder is not created; the write fails and the reason comes back through
    // the last argument.
    EXPECT_FALSE(WriteLogFile(name, LogModeAppend, LogProductKelda, 1024, &error));
    EXPECT_EQ(error, "Cannot write log file " + name + ": No such file or directory");
    EXPECT_FALSE(WriteLogFile(m_folder, LogModeOverwrite, LogProductKelda, 1024, &error));
    EXPECT_NE(error.find(m_folder), std::string::npos);
    EXPECT_TRUE(fs::is_directory(m_folder));
}

TEST_F(LogTest, FullDiskIsReported)
{
    // Opening /dev/full works but writing to it fails for lack of space, so this reaches a failure
    // that comes after a successful open.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    LogLines.push_back("entry\r\n");
    std::string error;
    EXPECT_FALSE(WriteLogFile("/dev/full", LogModeOverwrite, LogProductKelda, 1024, &error));
    EXPECT_EQ(error, "Cannot write log file /dev/full: No space left on device");
}

} // namespace
