/*
 * Checks reading and writing of INI files, mostly on a test.ini in a temporary folder made for
 * each test. Reading follows a table of rules that single lookups and lookups of many keys in one
 * pass must both obey. Writing may change only the line it is asked to change, so those tests
 * compare the whole file byte by byte. A write that is refused or fails must leave the old content
 * as it was.
 */
#include "shared/ShrdLibIni.h"
#include "shared/tests/testfiles.h"

#include "shared/platform/PlatFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so it needs a text it may change; the result
        // then serves as the folder.
        std::string pattern = (fs::temp_directory_path() / "ini_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = m_folder + "/test.ini";
    }

    void TearDown() override
    {
        std::error_code ignored;
        // A test may end early with the folder write-protected, and then nothing in it could be
        // removed. Errors are ignored so that the clean-up throws nothing.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_folder, ignored);
    }

    void Put(const std::string& content) const { WriteTestFile(m_file, content); }

    std::string Get() const { return ReadTestFile(m_file); }

    // The default is a text no test stores as a value, so a missing key can be told from a key
    // with an empty value.
    std::string Read(const std::string& key, const std::string& def = "<default>") const
    {
        return IniReadString(m_file, "Windows", key, def);
    }

    std::string m_folder;
    std::string m_file;
};

// ---- Reading ----------------------------------------------------------------

struct ReadCase
{
    const char* name;
    const char* content;
    const char* key;
    const char* expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IniReadRules : public IniTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(IniReadRules, ReadsByTheRules)
{
    Put(GetParam().content);
    EXPECT_EQ(Read(GetParam().key), GetParam().expected);

    // Looked up among other keys in one pass (as a language file is), even twice, it reads the same.
    const std::string key = GetParam().key;
    // The other key must differ from the one under test, or the pass would not have to tell two
    // keys apart.
    const std::string otherKey = key == "y" ? "z" : "y";
    // The results come in the order of the keys asked for, one for each even if a key is repeated,
    // so the key under test is at 1 and 3.
    const auto values = IniFindStrings(GetParam().content, "Windows", { otherKey, key, "LANGUAGE", key });
    ASSERT_EQ(values.size(), 4u);
    for (const std::size_t i : { 1u, 3u })
        EXPECT_EQ(values[i].value_or("<default>"), GetParam().expected) << "key at " << i;
    // These keys are missing in most cases, so they are compared with what a single lookup gives
    // and not with a fixed text.
    EXPECT_EQ(values[0].value_or("<default>"), IniFindString(GetParam().content, "Windows", otherKey, "<default>"));
    EXPECT_EQ(values[2].value_or("<default>"), IniFindString(GetParam().content, "Windows", "LANGUAGE", "<default>"));
}

INSTANTIATE_TEST_SUITE_P(Cases,
    IniReadRules,
    ::testing::Values(ReadCase { "KeyCaseIgnored", "[Windows]\r\nlanguage=German\r\n", "Language", "German" },
        ReadCase { "SectionCaseIgnored", "[WINDOWS]\r\nLanguage=German\r\n", "Language", "German" },
        ReadCase { "BlanksAndDoubleQuotesRemoved",
            "[Windows]\r\nLanguage = \"English (built in)\"\r\n",
            "Language",
            "English (built in)" },
        ReadCase { "SingleQuotesRemoved", "[Windows]\nx=' Log mode '\n", "x", " Log mode " },
        ReadCase { "OnlyOnePairOfQuotesRemoved", "[Windows]\nx=\"\"a\"\"\n", "x", "\"a\"" },
        ReadCase { "MismatchedQuotesKept", "[Windows]\nx=\"a'\n", "x", "\"a'" },
        ReadCase { "LoneQuoteKept", "[Windows]\nx=\"\n", "x", "\"" },
        ReadCase { "EmptyValueIsNotTheDefault", "[Windows]\r\nPlaySounds=\r\n", "PlaySounds", "" },
        ReadCase { "TabsAroundKeyAndValue", "[Windows]\n\tPlaySounds\t=\tYes\t\n", "PlaySounds", "Yes" },
        ReadCase { "ValueAfterFirstEquals", "[Windows]\nx=a=b\n", "x", "a=b" },
        ReadCase { "CommentLineIgnored", "[Windows]\n;x=comment\nx=value\n", "x", "value" },
        ReadCase { "CommentedKeyOnlyGivesDefault", "[Windows]\n;x=comment\n", "x", "<default>" },
        ReadCase { "OtherSectionIgnored", "[Other]\nx=other\n[Windows]\ny=1\n", "x", "<default>" },
        ReadCase { "KeyBeforeAnySectionIgnored", "x=top\n[Windows]\n", "x", "<default>" },
        ReadCase { "SectionEndsAtNextSection", "[Windows]\ny=1\n[Other]\nx=other\n", "x", "<default>" },
        ReadCase { "FirstDuplicateWins", "[Windows]\nx=first\nx=second\n", "x", "first" },
        ReadCase { "NoLineBreakAtEnd", "[Windows]\nx=last", "x", "last" },
        ReadCase { "MixedLineBreaks", "[Windows]\r\na=1\nx=2\r\n", "x", "2" },
        ReadCase { "ByteOrderMarkIgnored", "\xEF\xBB\xBF[Windows]\r\nx=1\r\n", "x", "1" },
        ReadCase { "LineWithoutEqualsIgnored", "[Windows]\nx\nx=1\n", "x", "1" },
        ReadCase { "MissingKeyGivesDefault", "[Windows]\ny=1\n", "x", "<default>" },
        ReadCase { "EmptyFileGivesDefault", "", "x", "<default>" },
        ReadCase { "BinaryJunkGivesDefault", "\x01\xff[=\n\x7f[\n=x\n", "x", "<default>" },
        ReadCase { "EightBitTextPassedThrough", "[Windows]\nx=Gr\xfc\xdf\n", "x", "Gr\xfc\xdf" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniTest, ValueIsCutTo2047Characters)
{
    // The first value just fits. The second shows the order of the steps: had the text been cut
    // before its quotes were removed, a quote would be left and only 2046 b's.
    Put("[Windows]\nshort=" + std::string(2047, 'a') + "\nlong=\"" + std::string(5000, 'b') + "\"\n");
    EXPECT_EQ(Read("short"), std::string(2047, 'a'));
    EXPECT_EQ(Read("long"), std::string(2047, 'b'));
}

TEST_F(IniTest, MissingOrUnreadableFileGivesDefault)
{
    EXPECT_EQ(IniReadString(m_folder + "/missing.ini", "Windows", "x", "d"), "d");
    EXPECT_EQ(IniReadString(m_folder, "Windows", "x", "d"), "d"); // a folder is no file
    EXPECT_EQ(IniReadString("", "Windows", "x", "d"), "d");
}

TEST_F(IniTest, BareFileNameIsLookedForInProgramFolder)
{
    // Tests run from their own folder, which is also the program folder here.
    const std::string name = "ini_test_bare_" + std::to_string(::getpid()) + ".ini";
    // Without a folder in the name, writing and reading must settle on the same place.
    ASSERT_TRUE(IniWriteString(name, "Windows", "x", "here"));
    EXPECT_EQ(IniReadString(name, "Windows", "x", "d"), "here");
    // readlink puts no zero at the end, so the buffer starts out zeroed and its last byte is held
    // back.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    const fs::path written = fs::path(exe).parent_path() / name;
    EXPECT_TRUE(fs::exists(written));
    // This file lies outside the test's own folder, so TearDown would not remove it.
    fs::remove(written);
}

// ---- Writing ----------------------------------------------------------------

TEST_F(IniTest, WriteCreatesFileAndSectionWithCrLf)
{
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "*.BMP", "Yes"));
    EXPECT_EQ(Get(), "[Windows]\r\n*.BMP=Yes\r\n");
    EXPECT_TRUE(IniFlush(m_file));
}

TEST_F(IniTest, WriteKeepsEveryOtherLine)
{
    // The last line has no line break on purpose, and the section and key are spelled in other
    // letter case than in the calls below.
    const std::string before = "; settings\r\n[Other]\r\nA=1\r\n\r\n[windows]\r\n; note\r\nplaysounds = \"No\"\r\n"
                               "Language=English\r\n\r\n[Last]\r\nZ=9";
    Put(before);
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "PlaySounds", "Yes"));
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "*.GIF", "No"));
    ASSERT_TRUE(IniWriteString(m_file, "New", "K", "V"));
    // The existing PlaySounds line is replaced in place and takes the caller's spelling. The new
    // *.GIF goes right after the section's last key, before the blank line that parts it from
    // [Last]. Z=9 gets the line break it lacked before [New] is added.
    EXPECT_EQ(Get(),
        "; settings\r\n[Other]\r\nA=1\r\n\r\n[windows]\r\n; note\r\nPlaySounds=Yes\r\n"
        "Language=English\r\n*.GIF=No\r\n\r\n[Last]\r\nZ=9\r\n[New]\r\nK=V\r\n");
    EXPECT_EQ(Read("playsounds"), "Yes");
    EXPECT_EQ(Read("*.gif"), "No");
}

TEST_F(IniTest, WriteFollowsTheFilesLineBreaksAndKeepsItsByteOrderMark)
{
    Put("\xEF\xBB\xBF[Windows]\nx=1");
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "y", "2"));
    // The file uses LF alone, so both the break added after x=1 and the one after y=2 are LF and
    // not CR LF.
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[Windows]\nx=1\ny=2\n");
}

// Found by fuzzing: a last line without a line break whose value ends in a CR lost that CR when
// a key was added after it, because the LF written after it made the two one CR LF.
TEST_F(IniTest, WriteAfterALastLineEndingInCrKeepsItsValue)
{
    // With no LF after it, the CR belongs to the value. Once a plain LF follows, the pair would
    // read as one line break and the value would be just "x".
    Put("[Windows]\nLanguage=x\r");
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "PlaySounds", "Yes"));
    EXPECT_EQ(Read("Language"), "x\r");
    EXPECT_EQ(Read("PlaySounds"), "Yes");

    // The same again with a new section, which is added at the end of the file and not after a key
    // of an existing one.
    Put("[Windows]\nLanguage=x\r");
    ASSERT_TRUE(IniWriteString(m_file, "New", "K", "V"));
    EXPECT_EQ(Read("Language"), "x\r");
    EXPECT_EQ(IniReadString(m_file, "New", "K", ""), "V");
}

TEST_F(IniTest, WriteReplacesOnlyTheFirstDuplicate)
{
    Put("[Windows]\nx=1\nx=2\n");
    ASSERT_TRUE(IniWriteString(m_file, "Windows", "x", "3"));
    // Reading takes the first duplicate, so changing that one is enough for the new value to be
    // seen.
    EXPECT_EQ(Get(), "[Windows]\nx=3\nx=2\n");
}

TEST_F(IniTest, WriteRefusesTextsThatWouldReadBackAsOtherLines)
{
    Put("[Windows]\nx=1\n");
    // Written as it is, this value would start a section of its own. Likewise "a=b" would read
    // back as key "a", and the bracket would end the section's name too early.
    EXPECT_FALSE(IniWriteString(m_file, "Windows", "x", "a\r\n[Evil]"));
    EXPECT_FALSE(IniWriteString(m_file, "Windows", "a=b", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "Win]dows", "x", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "Windows", "", "1"));
    EXPECT_EQ(Get(), "[Windows]\nx=1\n");
}

TEST_F(IniTest, FailedWriteLeavesFileAndNoTemporaryBehind)
{
    Put("[Windows]\nx=1\n");
    EXPECT_FALSE(IniWriteString(m_folder + "/no/such/folder/a.ini", "Windows", "x", "2"));
    // A folder in place of the file is never replaced.
    fs::create_directory(m_folder + "/dir.ini");
    EXPECT_FALSE(IniWriteString(m_folder + "/dir.ini", "Windows", "x", "2"));
    EXPECT_TRUE(fs::is_directory(m_folder + "/dir.ini"));
    // Root may write in spite of the mode bits, so this part would not fail as expected there.
    if (::geteuid() != 0) {
        // Only the folder is protected and the file stays writable: writing needs to make a new
        // file beside the old one, and that is what fails.
        fs::permissions(m_folder, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_FALSE(IniWriteString(m_file, "Windows", "x", "2"));
        fs::permissions(m_folder, fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_EQ(Get(), "[Windows]\nx=1\n");
    // A temporary file left behind by one of the failed writes would show up as a third entry.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_folder))
        ++entries;
    EXPECT_EQ(entries, 2); // test.ini and dir.ini
}

TEST_F(IniTest, WriteKeepsPermissionsAndFollowsSymbolicLink)
{
    Put("[Windows]\nx=1\n");
    // Owner-only rights differ from what a new file usually gets, so a replacement that did not
    // copy them would be noticed.
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(m_file, m_folder + "/link.ini");
    ASSERT_TRUE(IniWriteString(m_folder + "/link.ini", "Windows", "x", "2"));
    // Replacing the file by the link's own name would turn the link into a plain file and leave
    // test.ini with the old value.
    EXPECT_TRUE(fs::is_symlink(m_folder + "/link.ini"));
    EXPECT_EQ(Get(), "[Windows]\nx=2\n");
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniTest, FlushOfMissingFileFails)
{
    EXPECT_FALSE(IniFlush(m_folder + "/missing.ini"));
}

} // namespace
