// Where the temporary bitmap goes when the current directory cannot be written: a private folder
// of the user's own, so a scan started in a read-only folder still judges converted pictures.

#include "keldalib/picrecog.h"
#include "keldalib/tempbitmap.h"
#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace keldalib;
using keldatest::DataFile;

namespace {

// The account a root test drops to: the read-only folder below must stop it.
constexpr uid_t kNobody = 65534;

struct PlaceCase
{
    const char* Name;
    const char* Picture;
    bool RuntimeFolder; // XDG_RUNTIME_DIR names a folder of the user's own
};

class TemporaryPlaceTest : public keldatest::InTempDir, public ::testing::WithParamInterface<PlaceCase>
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        // Everything the child reads must be open to the account it runs as.
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(m_dir / "pictures");
        fs::copy_file(DataFile(GetParam().Picture), m_dir / "pictures" / GetParam().Picture);
        fs::permissions(m_dir / "pictures", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(m_dir / "pictures" / GetParam().Picture,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        fs::create_directories(m_dir / "readonly");
        fs::permissions(m_dir / "readonly",
            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "runtime");
        ::chmod((m_dir / "runtime").c_str(), 0700);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown((m_dir / "home").c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown((m_dir / "runtime").c_str(), kNobody, kNobody), 0);
        }
    }

    void TearDown() override
    {
        fs::permissions(m_dir / "readonly", fs::perms::owner_all, fs::perm_options::add);
        InTempDir::TearDown();
    }

    // Judges the picture in a child process whose current directory is the read-only folder and
    // returns its result, or nothing when the child failed.
    std::optional<int> JudgeFromReadOnlyFolder(const char* runtime, bool inMemory = false)
    {
        const std::string picture = (m_dir / "pictures" / GetParam().Picture).string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(250);
            if (::chdir((m_dir / "readonly").c_str()) != 0 || ::access(".", W_OK) == 0)
                ::_exit(251);
            // Judged in memory, not even a home folder that can be written is needed.
            ::setenv("HOME", (m_dir / (inMemory ? "readonly" : "home")).c_str(), 1);
            ::unsetenv("XDG_CACHE_HOME");
            if (runtime != nullptr)
                ::setenv("XDG_RUNTIME_DIR", runtime, 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            ::_exit(inMemory ? JudgePicture(picture.c_str(), 0) : RecognizePicture(picture.c_str()));
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return std::nullopt;
        return WEXITSTATUS(status);
    }

    static bool EmptyPrivateFolder(const fs::path& folder)
    {
        struct stat info = {};
        return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700
            && fs::is_empty(folder);
    }
};

} // namespace

TEST_P(TemporaryPlaceTest, ConvertedPictureIsJudgedAndNothingIsLeft)
{
    // Today's result, judged in a writable current directory.
    const RecognitionResult expected = RecognizePicture((m_dir / "pictures" / GetParam().Picture).c_str());
    ASSERT_LE(expected, 100);
    ASSERT_FALSE(fs::exists(m_dir / TemporaryBitmap));

    const std::string runtime = (m_dir / "runtime").string();
    const std::optional<int> result = JudgeFromReadOnlyFolder(GetParam().RuntimeFolder ? runtime.c_str() : nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, expected);

    EXPECT_TRUE(fs::is_empty(m_dir / "readonly"));
    const fs::path used = GetParam().RuntimeFolder ? m_dir / "runtime" / "kelda" : m_dir / "home" / ".cache" / "kelda";
    const fs::path unused = GetParam().RuntimeFolder ? m_dir / "home" / ".cache" : m_dir / "runtime" / "kelda";
    EXPECT_TRUE(EmptyPrivateFolder(used)) << used;
    EXPECT_FALSE(fs::exists(unused)) << unused;
}

// Where no folder can be written at all, PICRECOG cannot convert; the scanners' entry judges
// the picture all the same, and writes nothing anywhere.
TEST_P(TemporaryPlaceTest, InMemoryJudgementNeedsNoWritableFolder)
{
    const RecognitionResult expected = RecognizePicture((m_dir / "pictures" / GetParam().Picture).c_str());
    const std::optional<int> result = JudgeFromReadOnlyFolder(nullptr, true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, expected);
    EXPECT_TRUE(fs::is_empty(m_dir / "readonly"));
    EXPECT_FALSE(fs::exists(m_dir / "home" / ".cache"));
}

INSTANTIATE_TEST_SUITE_P(Pictures,
    TemporaryPlaceTest,
    ::testing::Values(PlaceCase { "jpegInRuntimeFolder", "colour.jpg", true },
        PlaceCase { "jpegInCacheFolder", "colour.jpg", false },
        PlaceCase { "gifInCacheFolder", "smallframe.gif", false },
        PlaceCase { "metafileInRuntimeFolder", "halfskin.wmf", true }),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.Name); });

class PlainPlaceTest : public keldatest::InTempDir
{
};

TEST_F(PlainPlaceTest, WritableCurrentDirectoryKeepsThePlainName)
{
    EXPECT_EQ(TemporaryBitmapPath(), std::string(TemporaryBitmap));
}
