/*
 * Checks the SHA-256 digests, the list of pictures marked as harmless and the filter that passes
 * over them. A mark is tied to a picture's content and not to its path, so FileContentDigest gives
 * the key for adding, finding and removing one. The filter reads the saved list, which is why the
 * tests save marks before they start it.
 */
#include "shared/ShrdLibHarmless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// SHA-256 padding needs at least nine bytes: 55 bytes of input just fill one 64-byte block with it
// (55 + 1 + 8), while 64 bytes need a second block.
struct DigestCase
{
    std::string Input;
    const char* Expected;
};

class ContentDigestTest : public testing::TestWithParam<DigestCase>
{
};

TEST_P(ContentDigestTest, MatchesTheStandardsVectors)
{
    EXPECT_EQ(ContentDigest(GetParam().Input.data(), GetParam().Input.size()), GetParam().Expected);
}

// FIPS 180-4 examples, plus lengths at the edges of one 64-byte block.
INSTANTIATE_TEST_SUITE_P(Vectors,
    ContentDigestTest,
    testing::Values(DigestCase { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        DigestCase { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        DigestCase { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        DigestCase { std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        DigestCase { std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        DigestCase { std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" }));

class HarmlessMarksTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        m_folder = std::filesystem::temp_directory_path()
            / ("harmless-test-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string file(const std::string& name, const std::string& content) const
    {
        const std::string path = (m_folder / name).string();
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path m_folder;
};

TEST_F(HarmlessMarksTest, KeepsMarksByContentAcrossSaveAndLoad)
{
    const std::string picture = file("beach.jpg", "the picture's bytes");
    const std::string copy = file("renamed copy.jpg", "the picture's bytes");
    const std::string edited = file("beach edited.jpg", "the picture's bytes, edited");
    HarmlessMarks marks;
    // A store that does not exist yet is an empty list and no failure.
    ASSERT_TRUE(marks.Load((m_folder / "missing.txt").string()));
    EXPECT_TRUE(marks.Empty());
    EXPECT_TRUE(marks.Add(FileContentDigest(picture), picture));
    EXPECT_FALSE(marks.Add(FileContentDigest(copy), copy)); // the same content is marked once
    // The folder "sub" is not there yet; Save has to make it.
    const std::string store = (m_folder / "sub" / "harmless.txt").string();
    ASSERT_EQ(marks.Save(store), "");

    HarmlessMarks again;
    ASSERT_TRUE(again.Load(store));
    ASSERT_EQ(again.Marks().size(), 1u);
    EXPECT_EQ(again.Marks()[0].Name, picture);
    // The copy was never added itself, but it has the same bytes as the marked picture. The edited
    // one differs and is not found.
    EXPECT_TRUE(again.Contains(FileContentDigest(copy)));
    EXPECT_FALSE(again.Contains(FileContentDigest(edited)));
    EXPECT_TRUE(again.Remove(FileContentDigest(copy)));
    EXPECT_TRUE(again.Empty());
    // A file that cannot be read has an empty digest.
    EXPECT_EQ(FileContentDigest((m_folder / "gone.jpg").string()), "");
}

TEST_F(HarmlessMarksTest, SkipsLinesThatAreNoMarks)
{
    const std::string good(64, 'a');
    // Two marks are left of these lines. The one of 63 characters is too short and G is no hex
    // digit, but the 64 c's count although no tab and name follow. The CR before a line break must
    // not end up in the name.
    const std::string store = file("harmless.txt",
        "# comment\r\n\r\n" + good + "\tname\r\n" + std::string(63, 'b') + "\tshort\n" + std::string(64, 'G')
            + "\tnot hex\n" + std::string(64, 'c') + "\n\xff\xfe garbage\n");
    HarmlessMarks marks;
    ASSERT_TRUE(marks.Load(store));
    ASSERT_EQ(marks.Marks().size(), 2u);
    EXPECT_EQ(marks.Marks()[0].Digest, good);
    EXPECT_EQ(marks.Marks()[0].Name, "name");
    EXPECT_EQ(marks.Marks()[1].Digest, std::string(64, 'c'));
}

TEST_F(HarmlessMarksTest, FilterPassesOverMarkedPicturesOnlyWhenAsked)
{
    ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    const std::string picture = file("a.bmp", "marked");
    const std::string other = file("b.bmp", "not marked");
    HarmlessFilter filter;
    filter.Start(true);
    EXPECT_FALSE(filter.PassOver(picture)); // no marks yet: nothing is read
    HarmlessMarks marks;
    marks.Add(FileContentDigest(picture), picture);
    ASSERT_EQ(marks.Save(HarmlessMarksPath()), "");
    // XDG_DATA_HOME points into the test's folder, so the store of the user running the tests is
    // not touched.
    EXPECT_EQ(HarmlessMarksPath(), (m_folder / "kelda" / "harmless.txt").string());
    // The marks were saved after the first Start, so the filter is started again to pick them up.
    filter.Start(true);
    EXPECT_TRUE(filter.PassOver(picture));
    EXPECT_FALSE(filter.PassOver(other));
    EXPECT_EQ(filter.PassedOver(), 1u);
    filter.Start(false);
    EXPECT_FALSE(filter.PassOver(picture));
    // Start also sets the count back to zero.
    EXPECT_EQ(filter.PassedOver(), 0u);
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
