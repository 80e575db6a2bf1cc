#include "shared/ShrdLibWINFileHandling.h"
#include "shared/tests/userfilestest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

class FileHandlingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "files_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_top = pattern;
        FoundFiles.clear();
        ListingComplete = false;
        StopRequested = false;
        ListingProcessEvents = nullptr;
    }

    void TearDown() override
    {
        StopRequested = false;
        ListingProcessEvents = nullptr;
        fs::remove_all(m_top);
    }

    std::string Make(const std::string& relative, const std::string& content = "x") const
    {
        const fs::path path = fs::path(m_top) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        return path.string();
    }

    std::string Dir(const std::string& relative) const
    {
        fs::create_directories(fs::path(m_top) / relative);
        return m_top + "/" + relative;
    }

    std::set<std::string> Found() const { return { FoundFiles.begin(), FoundFiles.end() }; }

    std::string m_top;
};

TEST_F(FileHandlingTest, ExistingFileListsJustThatFile)
{
    const std::string file = Make("a/picture.bmp");
    Make("a/other.bmp");
    EXPECT_FALSE(ListFiles(file, false));
    EXPECT_EQ(FoundFiles, std::vector<std::string> { file });
    EXPECT_TRUE(ListingComplete);
}

TEST_F(FileHandlingTest, MissingFolderIsCompleteAndEmpty)
{
    FoundFiles.push_back("old entry");
    EXPECT_FALSE(ListFiles(m_top + "/missing", false));
    EXPECT_TRUE(FoundFiles.empty());
    EXPECT_TRUE(ListingComplete);
}

TEST_F(FileHandlingTest, EmptyPathStartsNewListButLeavesCompletionFlag)
{
    FoundFiles.push_back("old entry");
    ListingComplete = false;
    EXPECT_FALSE(ListFiles("", false));
    EXPECT_TRUE(FoundFiles.empty());
    EXPECT_FALSE(ListingComplete);
}

TEST_F(FileHandlingTest, ListsHiddenFilesAndLinksToFilesButNoFolderLinks)
{
    const std::string hidden = Make(".hidden.jpg");
    const std::string deep = Make("sub/.dot/deep.gif");
    const std::string target = Make("sub/target.bmp");
    fs::create_symlink(target, m_top + "/link.bmp");
    fs::create_symlink(m_top, m_top + "/sub/loop"); // a loop back to the top
    fs::create_symlink("/", m_top + "/escape"); // a way out of the tree
    fs::create_symlink(m_top + "/gone", m_top + "/dangling.bmp");
    ::mkfifo((m_top + "/pipe.bmp").c_str(), 0600);

    EXPECT_FALSE(ListFiles(m_top, false));
    EXPECT_EQ(Found(), (std::set<std::string> { hidden, deep, target, m_top + "/link.bmp" }));
    EXPECT_EQ(FoundFiles.size(), 4u);
    EXPECT_TRUE(ListingComplete);
}

TEST_F(FileHandlingTest, ListsDepthFirstAndKeepsEachFolderTogether)
{
    for (const char* name : { "a/1", "a/2", "a/b/3", "a/b/4", "a/b/c/5", "a/6", "d/7", "d/8", "9" })
        Make(name);
    const std::string slashEnded = m_top + "/";
    EXPECT_FALSE(ListFiles(slashEnded, false));
    ASSERT_EQ(FoundFiles.size(), 9u);
    EXPECT_EQ(FoundFiles[0].rfind(slashEnded, 0), 0u);
    EXPECT_EQ(FoundFiles[0].find("//"), std::string::npos);
    // Every folder's files, its subfolders included, form one unbroken run.
    for (const char* folder : { "/a/", "/a/b/", "/a/b/c/", "/d/" }) {
        const std::string prefix = m_top + folder;
        const auto inside = [&](const std::string& p) { return p.rfind(prefix, 0) == 0; };
        const auto first = std::find_if(FoundFiles.begin(), FoundFiles.end(), inside);
        const auto afterRun = std::find_if_not(first, FoundFiles.end(), inside);
        EXPECT_EQ(std::count_if(afterRun, FoundFiles.end(), inside), 0) << folder;
    }
}

// Far deeper than the open-file limit allows folders to be held open one per level.
TEST_F(FileHandlingTest, DeepTreeIsListedWholeWithFewOpenFiles)
{
    constexpr int Depth = 600;
    std::set<std::string> expected;
    std::string folder = m_top;
    for (int level = 0; level < Depth; ++level) {
        folder += "/d";
        fs::create_directory(folder);
        // A file beside each subfolder, so that deep folders are read on after a subfolder.
        expected.insert(Make(folder.substr(m_top.size() + 1) + "/f" + std::to_string(level)));
    }
    struct rlimit previous
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    struct rlimit few = previous;
    few.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const bool stopped = ListFiles(m_top, false);
    ::setrlimit(RLIMIT_NOFILE, &previous);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(Found(), expected);
    EXPECT_EQ(FoundFiles.size(), expected.size());
    EXPECT_TRUE(ListingSkipped.empty());
}

// The system takes paths of up to 4,095 bytes: longer ones could only be counted,
// never judged, so they are named as skipped instead of listed.
TEST_F(FileHandlingTest, PathsTooLongForTheSystemAreNamedAsSkipped)
{
    // Folders of long names down to a path of 3,900 bytes, made relative to each other.
    int fd = ::open(m_top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string prefix = m_top + "/";
    const auto enter = [&fd, &prefix](const std::string& name) {
        ::mkdirat(fd, name.c_str(), 0700);
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = sub;
        prefix += name + "/";
    };
    const auto file = [&fd, &prefix](const std::string& name) {
        ::close(::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600));
        return prefix + name;
    };
    enter("long");
    while (prefix.size() + 251 < 3900)
        enter(std::string(250, 'a'));
    enter(std::string(3900 - prefix.size() - 1, 'b'));
    ASSERT_EQ(prefix.size(), 3900u);
    const size_t room = 4095 - prefix.size(); // the longest name that still fits

    const std::string fits = file(std::string(room, 'f'));
    const std::string tooLong = file(std::string(room + 1, 'g'));
    const std::string folderTooLong = prefix + std::string(room - 1, 'h') + "/";
    ::mkdirat(fd, std::string(room - 1, 'h').c_str(), 0700);
    enter(std::string(room - 2, 'i')); // just room for a one-letter name
    const std::string lastFit = file("x");
    ::close(fd);

    EXPECT_FALSE(ListFiles(m_top, false));
    EXPECT_EQ(Found(), (std::set<std::string> { fits, lastFit }));
    EXPECT_EQ(std::set<std::string>(ListingSkipped.begin(), ListingSkipped.end()),
        (std::set<std::string> { tooLong, folderTooLong }));
    EXPECT_TRUE(ListingComplete);

    // A new listing starts a new list of skipped paths.
    EXPECT_FALSE(ListFiles(m_top + "/missing", false));
    EXPECT_TRUE(ListingSkipped.empty());
    ASSERT_EQ(std::system(("rm -rf '" + m_top + "/long'").c_str()), 0);
}

// A folder closed to the user lists nothing, and is named, so that a scan can say what it
// could not look into. Run as a user the permissions bind (as root every folder is open).
TEST_F(FileHandlingTest, ClosedFoldersAreNamedAsUnreadable)
{
    const std::string open = Make("open/a.jpg");
    Make("closed/hidden.jpg");
    Make("open/closed too/hidden.jpg");
    Dir("missing search/inner");
    Make("missing search/b.jpg");
    fs::permissions(m_top, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const char* folder : { "open", "closed", "open/closed too", "missing search" })
        ::chmod((m_top + "/" + folder).c_str(), 0755);
    ::chmod((m_top + "/closed").c_str(), 0);
    ::chmod((m_top + "/open/closed too").c_str(), 0);
    // Names can be read, but nothing in it opened.
    ::chmod((m_top + "/missing search").c_str(), 0744);

    // 1: wrong list of unreadable folders, 2: wrong files, 3: a closed top folder not named,
    // 4: a new listing kept the old names, 5: a missing folder was named, 6: wrong files noted.
    const std::optional<int> code = RunAsOtherUser([&] {
        if (ListFiles(m_top, false))
            return 10;
        const std::set<std::string> unreadable(ListingUnreadable.begin(), ListingUnreadable.end());
        if (unreadable
            != std::set<std::string> { m_top + "/closed/", m_top + "/open/closed too/", m_top + "/missing search/inner/" })
            return 1;
        if (Found() != std::set<std::string> { open, m_top + "/missing search/b.jpg" })
            return 2;
        // Only "cannot open" (102) is noted: not a verdict, nor a file gone since it was listed.
        NoteUnreadablePicture(open, 20);
        NoteUnreadablePicture(open, 101);
        NoteUnreadablePicture(open, 102);
        if (UnreadableFiles != std::vector<std::string> { open })
            return 6;
        if (ListFiles(m_top + "/closed", false) || !FoundFiles.empty() || !ListingComplete
            || ListingUnreadable != std::vector<std::string> { m_top + "/closed/" } || !UnreadableFiles.empty())
            return 3;
        if (ListFiles(m_top + "/open/a.jpg", false) || !ListingUnreadable.empty())
            return 4;
        if (ListFiles(m_top + "/no such folder", false) || !ListingUnreadable.empty())
            return 5;
        return 0;
    });
    for (const char* folder : { "closed", "open/closed too", "missing search" })
        ::chmod((m_top + "/" + folder).c_str(), 0700);
    EXPECT_EQ(code, 0);
}

TEST_F(FileHandlingTest, ContinuingAddsToTheList)
{
    const std::string one = Make("one/1");
    const std::string two = Make("two/2");
    EXPECT_FALSE(ListFiles(m_top + "/one", false));
    EXPECT_FALSE(ListFiles(m_top + "/two", true));
    EXPECT_EQ(FoundFiles, (std::vector<std::string> { one, two }));
}

// Each folder's path is kept once for the files that follow each other in it.
TEST(FileList, GivesBackEveryPathInOrder)
{
    const std::vector<std::string> paths
        = { "/top/a/1.bmp", "/top/a/2.bmp", "/top/a/sub/3.bmp", "/top/a/4.bmp", "name only", "", "/", "/top/a/" };
    FileList list;
    for (const std::string& path : paths)
        list.push_back(path);
    list.Append("/top/b/", "5.bmp");
    std::vector<std::string> expected = paths;
    expected.push_back("/top/b/5.bmp");
    EXPECT_EQ(list, expected);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[i], expected[i]) << i;

    const FileList copy = list;
    EXPECT_EQ(copy, list);
    FileList moved = std::exchange(list, {});
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(moved, expected);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    moved.push_back("/again");
    EXPECT_EQ(moved, std::vector<std::string> { "/again" });
}

TEST_F(FileHandlingTest, StopAlreadyRequestedStillHandlesFirstEntryOfEachFolderEntered)
{
    // The top folder's only entry is a folder, whose only entry is a folder of three files.
    Make("sub/deeper/a");
    Make("sub/deeper/b");
    Make("sub/deeper/c");
    StopRequested = true;
    EXPECT_TRUE(ListFiles(m_top, false));
    ASSERT_EQ(FoundFiles.size(), 1u);
    EXPECT_EQ(FoundFiles[0].rfind(m_top + "/sub/deeper/", 0), 0u);
    EXPECT_FALSE(ListingComplete);
}

TEST_F(FileHandlingTest, EventsRunBetweenEntriesAndCanStopTheListing)
{
    for (int i = 0; i < 10; ++i)
        Make("f" + std::to_string(i));
    int calls = 0;
    ListingProcessEvents = [&calls] {
        if (++calls == 3)
            StopRequested = true;
    };
    EXPECT_TRUE(ListFiles(m_top, false));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(FoundFiles.size(), 4u); // the first entry, then one per event call
    EXPECT_FALSE(ListingComplete);
}

TEST_F(FileHandlingTest, StaysOnOneFilesystemWhenAsked)
{
    // /sys/fs/cgroup is its own mount on most systems; skip where it is not.
    struct stat parent
    {
    };
    struct stat child
    {
    };
    if (::stat("/sys/fs", &parent) != 0 || ::stat("/sys/fs/cgroup", &child) != 0 || parent.st_dev == child.st_dev)
        GTEST_SKIP() << "/sys/fs/cgroup is not a separate mount here";
    const auto underCgroup = [] {
        return std::count_if(FoundFiles.begin(), FoundFiles.end(), [](const std::string& p) {
            return p.rfind("/sys/fs/cgroup/", 0) == 0;
        });
    };
    ListFiles("/sys/fs", false, true);
    EXPECT_EQ(underCgroup(), 0);
    ListFiles("/sys/fs", false, false);
    EXPECT_GT(underCgroup(), 0);
}

// ---- Rename and delete ------------------------------------------------------

TEST_F(FileHandlingTest, RenameReplacesLastCharacterAndNeverOverwrites)
{
    const std::string photo = Make("photo.jpg", "picture");
    ASSERT_TRUE(RenameFoundFile(photo));
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_TRUE(fs::exists(m_top + "/photo.jp_"));

    const std::string again = Make("photo.jpg", "second");
    EXPECT_FALSE(RenameFoundFile(again));
    EXPECT_TRUE(fs::exists(again));
    std::ifstream kept(m_top + "/photo.jp_");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "picture");
}

TEST_F(FileHandlingTest, RenameRefusesWhatIsNoFoundFile)
{
    const std::string folder = Dir("folder.bmp");
    EXPECT_FALSE(RenameFoundFile(""));
    EXPECT_FALSE(RenameFoundFile(m_top + "/missing.bmp"));
    EXPECT_FALSE(RenameFoundFile(folder));
    EXPECT_FALSE(RenameFoundFile(folder + "/"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(m_top + "/folder.bm_"));
}

TEST_F(FileHandlingTest, DeleteRemovesTheLinkNotItsTarget)
{
    const std::string target = Make("target.bmp");
    fs::create_symlink(target, m_top + "/link.bmp");
    EXPECT_TRUE(DeleteFoundFile(m_top + "/link.bmp"));
    EXPECT_FALSE(fs::is_symlink(m_top + "/link.bmp"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(DeleteFoundFile(target));
    EXPECT_FALSE(DeleteFoundFile(target));
    EXPECT_FALSE(DeleteFoundFile(Dir("folder")));
}

} // namespace
