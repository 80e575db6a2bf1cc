/*
 * Tests how autostart entries are named, placed, written, replaced and removed. The fixture points
 * XDG_CONFIG_DIRS at a new temporary folder, so the entries land there and not in the system's
 * folder, and restores the variable afterwards. The quoting tests write an entry and decode it
 * with the small readers below, which are independent of the writer, so a mistake in escaping
 * shows up as a different program path. The failure tests arrange folders that cannot be created,
 * written to or replaced, and check which result code comes back.
 */
#include "shared/platform/PlatAutostart.h"
#include "shared/tests/testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kValueName[] = "Fenra pornographic URL blocker";

std::string readFile(const fs::path& path)
{
    return ReadTestFile(path.string());
}

// Reads the program back out of an Exec value the way a session manager does:
// string escapes first, then one quoted argument, then "%%".
std::optional<std::string> programFromExec(const std::string& value)
{
    // The two passes must stay separate and in this order. Four backslashes in the file become two
    // here and one in the second pass.
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const char next = value[++i];
        unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    }
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
        return std::nullopt;
    std::string program;
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == '\\') {
            c = unescaped[++i];
            // Inside the quotes a backslash may only precede these four characters; anything else
            // makes the value malformed.
            if (c != '"' && c != '`' && c != '$' && c != '\\')
                return std::nullopt;
        } else if (c == '"' || c == '`' || c == '$') {
            return std::nullopt;
        } else if (c == '%') {
            // "100%%u" reads back as "100%u". A single '%' would start a field code such as %u, so
            // it is refused.
            if (unescaped[++i] != '%')
                return std::nullopt;
        }
        program += c;
    }
    return program;
}

std::string keyValue(const std::string& entry, const std::string& key)
{
    // The leading line break ties the key to the start of a line, so looking for Exec does not
    // find TryExec. A key on the very first line is not found.
    const std::size_t start = entry.find("\n" + key + "=");
    if (start == std::string::npos)
        return {};
    // The 2 covers the line break and the '='.
    const std::size_t from = start + key.size() + 2;
    return entry.substr(from, entry.find('\n', from) - from);
}

std::string execValue(const std::string& entry)
{
    return keyValue(entry, "Exec");
}

// Reads a string value back: only backslash sequences are special there.
std::string unescapedString(const std::string& value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    }
    return text;
}

// Gives each test its own root folder and entry path. Tests change the process environment, so
// they must not run in parallel threads.
class PlatAutostartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string pattern = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        const char* old = std::getenv("XDG_CONFIG_DIRS");
        if (old)
            m_oldDirs = old;
        // The xdg folder is only named, not created, so a test that sets an entry also covers the
        // creation of the folder.
        pointAt(m_root / "xdg");
    }

    void TearDown() override
    {
        if (m_oldDirs)
            ::setenv("XDG_CONFIG_DIRS", m_oldDirs->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_DIRS");
        std::error_code ignored;
        // A test may have taken away write access, which would stop remove_all() from emptying the
        // folder. The error code keeps a folder that was never made from throwing.
        fs::permissions(m_root / "xdg" / "autostart", fs::perms::owner_all, ignored);
        fs::remove_all(m_root, ignored);
    }

    // The temporary folder comes first because the first absolute item of the list is the one
    // used.
    void pointAt(const fs::path& dir) { ::setenv("XDG_CONFIG_DIRS", (dir.string() + ":/etc/xdg").c_str(), 1); }

    // The file name is spelled out and must match what PlatAutostartFileName() makes of
    // kValueName.
    fs::path entryPath() const { return m_root / "xdg" / "autostart" / "fenra-pornographic-url-blocker.desktop"; }

    fs::path m_root;
    // Empty when the variable was unset, which differs from a variable set to an empty string.
    std::optional<std::string> m_oldDirs;
};

} // namespace

struct FolderCase
{
    const char* Dirs; // null: unset
    const char* Folder;
};

class PlatAutostartFolderTest : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(PlatAutostartFolderTest, FirstAbsoluteConfigDirOrEtcXdg)
{
    // This suite does not use the fixture above, so it saves and restores the variable itself.
    const char* old = std::getenv("XDG_CONFIG_DIRS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    if (GetParam().Dirs)
        ::setenv("XDG_CONFIG_DIRS", GetParam().Dirs, 1);
    else
        ::unsetenv("XDG_CONFIG_DIRS");
    // EXPECT rather than ASSERT, as a failed ASSERT would return before the variable is restored.
    EXPECT_EQ(PlatAutostartFolder(), GetParam().Folder);
    if (saved)
        ::setenv("XDG_CONFIG_DIRS", saved->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_DIRS");
}

// Unset and empty both give the default; empty and relative items are skipped, and a trailing
// slash is not doubled.
INSTANTIATE_TEST_SUITE_P(Dirs,
    PlatAutostartFolderTest,
    ::testing::Values(FolderCase { nullptr, "/etc/xdg/autostart" },
        FolderCase { "", "/etc/xdg/autostart" },
        FolderCase { "/opt/xdg:/etc/xdg", "/opt/xdg/autostart" },
        FolderCase { "relative:/srv/xdg/", "/srv/xdg/autostart" },
        FolderCase { "::/srv/xdg", "/srv/xdg/autostart" }));

TEST(PlatAutostartFileNameTest, LowerCaseWordsJoinedByDashes)
{
    EXPECT_EQ(PlatAutostartFileName(kValueName), "fenra-pornographic-url-blocker.desktop");
    // A run of other characters becomes one dash and those at the ends vanish. When nothing
    // remains, as for "../", the name falls back to "autostart".
    EXPECT_EQ(PlatAutostartFileName("  A//b 2 "), "a-b-2.desktop");
    EXPECT_EQ(PlatAutostartFileName("../"), "autostart.desktop");
}

TEST_F(PlatAutostartTest, SetCreatesTheFolderAndWritesTheEntry)
{
    ASSERT_EQ(PlatAutostartSet(kValueName, "/opt/fenra/fenraw32"), PlatAutostartDone);
    EXPECT_EQ(readFile(entryPath()),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Fenra pornographic URL blocker\n"
        "Exec=\"/opt/fenra/fenraw32\"\n"
        "TryExec=/opt/fenra/fenraw32\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    struct stat info = {};
    ASSERT_EQ(::stat(entryPath().c_str(), &info), 0);
    // Other users can read the entry, but only its owner can write it.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Only the entry itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(entryPath().parent_path()), fs::directory_iterator()), 1);
}

class PlatAutostartQuotingTest : public PlatAutostartTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(PlatAutostartQuotingTest, ExecReadsBackAsTheSameProgram)
{
    const std::string program = GetParam();
    ASSERT_EQ(PlatAutostartSet(kValueName, program), PlatAutostartDone);
    const std::string entry = readFile(entryPath());
    // The entry has seven lines. A line break in the path left unescaped would make an eighth and
    // cut the Exec value short.
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 7) << entry;
    EXPECT_EQ(programFromExec(execValue(entry)), program) << execValue(entry);
    // TryExec has only the string escapes, without quotes or doubled '%', so it is read with the
    // simpler decoder.
    EXPECT_EQ(unescapedString(keyValue(entry, "TryExec")), program) << entry;
}

// Each path carries a different hazard: a blank, a quote, shell characters, a backslash, a field
// code and control characters.
INSTANTIATE_TEST_SUITE_P(Paths,
    PlatAutostartQuotingTest,
    ::testing::Values("/opt/My Programs/Fenra/fenraw32",
        "/opt/a\"b/fenraw32",
        "/opt/$HOME `id`/fenraw32",
        "/opt/back\\slash/fenraw32",
        "/opt/100%u/fenraw32",
        "/opt/new\nline\t/fenraw32"));

TEST_F(PlatAutostartTest, SetReplacesAndRemoveDeletesOnce)
{
    ASSERT_EQ(PlatAutostartSet(kValueName, "/old/fenraw32"), PlatAutostartDone);
    ASSERT_EQ(PlatAutostartSet(kValueName, "/new/fenraw32"), PlatAutostartDone);
    EXPECT_EQ(execValue(readFile(entryPath())), "\"/new/fenraw32\"");

    EXPECT_EQ(PlatAutostartRemove(kValueName), PlatAutostartDone);
    EXPECT_FALSE(fs::exists(entryPath()));
    // Removing what is not there is harmless.
    EXPECT_EQ(PlatAutostartRemove(kValueName), PlatAutostartDone);
}

TEST_F(PlatAutostartTest, FolderThatCannotBeCreatedIsNoFolder)
{
    // Even root cannot make a folder below a plain file.
    std::ofstream(m_root / "plain").put('x');
    pointAt(m_root / "plain" / "xdg");
    EXPECT_EQ(PlatAutostartSet(kValueName, "/opt/fenra/fenraw32"), PlatAutostartNoFolder);
    // Removal reports the unusable folder too, whereas a missing entry in a usable folder counts
    // as done.
    EXPECT_EQ(PlatAutostartRemove(kValueName), PlatAutostartNoFolder);
}

TEST_F(PlatAutostartTest, ReadOnlyFolderIsNoFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: a read-only folder is still writable";
    fs::create_directories(entryPath().parent_path());
    // Read and search rights remain, so the folder can be looked into but no file can be created
    // in it.
    fs::permissions(entryPath().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(PlatAutostartSet(kValueName, "/opt/fenra/fenraw32"), PlatAutostartNoFolder);
}

TEST_F(PlatAutostartTest, EntryThatCannotBeReplacedFailsAndLeavesNoTemporaryFile)
{
    // A folder in the entry's place cannot be replaced by a file, whoever runs this.
    fs::create_directories(entryPath() / "inside");
    EXPECT_EQ(PlatAutostartSet(kValueName, "/opt/fenra/fenraw32"), PlatAutostartEntryFailed);
    EXPECT_EQ(PlatAutostartRemove(kValueName), PlatAutostartEntryFailed);
    // The one item is the blocking folder itself; a temporary file left behind would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(entryPath().parent_path()), fs::directory_iterator()), 1);
}
