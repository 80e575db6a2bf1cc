#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32detect.h"
#include "shared/tests/testfiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

BlockerSettings Settings;

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

namespace {

std::string ReadBytes(const fs::path& path)
{
    return ReadTestFile(path.string());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class TempDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/test_detect.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        Settings = BlockerSettings();
        ReplaceBlacklist({});
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

} // namespace

// ---- blacklist file lines ------------------------------------------------

struct LineCase
{
    const char* Name;
    std::string Bytes;
    Entries Expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BlacklistLines : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(BlacklistLines, SplitsByTheFileRules)
{
    EXPECT_EQ(ParseBlacklistText(GetParam().Bytes), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rules,
    BlacklistLines,
    ::testing::Values(LineCase { "EmptyFile", "", {} },
        LineCase { "LfLines", "a.com\nb.com\n", { "a.com", "b.com" } },
        LineCase { "CrLfLines", "a.com\r\nb.com\r\n", { "a.com", "b.com" } },
        LineCase { "LastLineWithoutEnd", "a.com\nb.com", { "a.com", "b.com" } },
        LineCase { "LoneCrIsDropped", "a\rb.com\nc\r", { "ab.com", "c" } },
        LineCase { "EmptyLinesAreEntries", "a\n\n\r\nb\n", { "a", "", "", "b" } },
        LineCase { "BlanksKept", " a .com \n", { " a .com " } },
        LineCase { "CtrlZEndsTheFile", "a.com\nb.c\x1aom\nc.com\n", { "a.com", "b.c" } },
        LineCase { "CtrlZAfterLastLine", "a.com\r\n\x1a\r\nmore\r\n", { "a.com" } },
        LineCase { "NulIsAByteOfTheEntry", std::string("a\0b\nc", 5), { std::string("a\0b", 3), "c" } },
        LineCase { "OnlyALineEnd", "\r\n", { "" } },
        LineCase { "OnlyALoneCr", "\r", { "" } },
        LineCase { "CrsAnywhereInALine", "\ra\r\rb\r\r\nc", { "ab", "c" } },
        LineCase { "OnlyCtrlZ", "\x1a", {} },
        LineCase { "OnlyNuls", std::string(3, '\0'), { std::string(3, '\0') } }),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Name); });

// ---- matching -------------------------------------------------------------

struct MatchCase
{
    const char* Name;
    Entries Blacklist;
    std::string Address;
    bool Expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.Name;
}

class BlacklistMatching : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(BlacklistMatching, AutomatonAndPlainScanAgree)
{
    ReplaceBlacklist(GetParam().Blacklist);
    EXPECT_EQ(MatchBlacklist(GetParam().Address), GetParam().Expected);
    EXPECT_EQ(MatchBlacklistLinear(GetParam().Address), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rules,
    BlacklistMatching,
    ::testing::Values(MatchCase { "FragmentAnywhere", { "badhost" }, "http://www.badhost.example/x", true },
        MatchCase { "AddressIsLowerCased", { "badhost.example" }, "HTTP://WWW.BADHOST.EXAMPLE/", true },
        MatchCase { "EntryWithCapitalNeverMatches", { "BadHost" }, "http://BadHost.example/", false },
        MatchCase { "EmptyEntryNeverMatches", { "", "" }, "http://a.example/", false },
        MatchCase { "EmptyListNeverMatches", {}, "http://a.example/", false },
        MatchCase { "EmptyAddressMatchesNothing", { "a" }, "", false },
        MatchCase { "HostAndPathMustBeTogether", { "host.example/dir" }, "http://host.example/other/dir", false },
        MatchCase { "HostAndPathTogether", { "host.example/dir" }, "https://x.host.example/dir/page", true },
        MatchCase { "OnlyAsciiLettersFold", { "\xc3\xa4rger" }, "http://\xc3\x84rger.example/", false },
        MatchCase { "LaterEntryMatches", { "zzz", "", "yyy", "b.ex" }, "http://b.example/", true },
        MatchCase { "EntryLongerThanAddress", { "a.example.com" }, "a.example", false }),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.Name); });

// An internationalised host name is found in either of its forms, whichever
// the entry and the address use ("bücher" is "xn--bcher-kva" in ASCII).
INSTANTIATE_TEST_SUITE_P(InternationalHosts,
    BlacklistMatching,
    ::testing::Values(MatchCase { "UnicodeEntryFindsAsciiAddress",
                          { "b\xc3\xbc"
                            "cher.example" },
                          "http://xn--bcher-kva.example/",
                          true },
        MatchCase { "AsciiEntryFindsUnicodeAddress",
            { "xn--bcher-kva.example" },
            "https://b\xc3\xbc"
            "cher.example/buch",
            true },
        MatchCase { "MixedCaseAsciiHost",
            { "b\xc3\xbc"
              "cher.example" },
            "http://XN--BcHeR-KVA.Example/",
            true },
        MatchCase { "CapitalUnicodeHostFoldsInAsciiForm",
            { "xn--bcher-kva" },
            "http://B\xc3\x9c"
            "CHER.example/",
            true },
        MatchCase { "UserAndPortAroundTheHost",
            { "b\xc3\xbc"
              "cher.example" },
            "http://user@xn--bcher-kva.example:8080/",
            true },
        MatchCase { "AddressWithoutScheme",
            { "xn--bcher-kva.example/x" },
            "b\xc3\xbc"
            "cher.example/x",
            true },
        MatchCase { "PathStaysAsShown",
            { "xn--bcher-kva.example/b\xc3\xbc"
              "cher" },
            "http://b\xc3\xbc"
            "cher.example/b\xc3\xbc"
            "cher",
            true },
        MatchCase { "SubdomainOfAsciiHost",
            { "b\xc3\xbc"
              "cher.example" },
            "http://www.xn--bcher-kva.example/",
            true },
        MatchCase { "AceOnlyInThePathIsNoHost",
            { "b\xc3\xbc"
              "cher" },
            "http://example.org/xn--bcher-kva",
            false },
        MatchCase { "MalformedAceLabelOnlyAsShown",
            { "b\xc3\xbc"
              "cher" },
            "http://xn--bcher-kva!!.example/",
            false },
        MatchCase {
            "MalformedAceLabelStillMatchesAsShown", { "xn--bcher-kva!!" }, "http://xn--bcher-kva!!.example/", true },
        MatchCase { "OtherNameStaysApart",
            { "b\xc3\xbc"
              "cher.example" },
            "http://xn--bcher-kvb.example/",
            false }),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.Name); });

TEST(Matching, OtherHostFormOnlyForInternationalHosts)
{
    EXPECT_EQ(OtherHostForm("http://xn--bcher-kva.example/p?q#f"),
        "http://b\xc3\xbc"
        "cher.example/p?q#f");
    EXPECT_EQ(OtherHostForm("http://b\xc3\xbc"
                            "cher.example/"),
        "http://xn--bcher-kva.example/");
    // Plain ASCII hosts are searched once, as shown.
    for (const char* address : { "http://example.org/",
             "http://axn--b.example/",
             "",
             "http://[::1]:80/",
             "http://xn--/",
             "http://xn--bcher-kva!!.example/",
             "xn--\xff\xfe",
             "example.org/?u=http://xn--bcher-kva" })
        EXPECT_EQ(OtherHostForm(address), "") << address;
}

TEST(Matching, SystemBlacklistFindsEitherHostForm)
{
    Settings = BlockerSettings();
    ReplaceBlacklist({});
    SetSystemBlacklist({ "b\xc3\xbc"
                         "cher.example" });
    EXPECT_TRUE(DetectAddress("http://xn--bcher-kva.example/").ByBlacklist());
    SetSystemBlacklist({ "xn--bcher-kva" });
    EXPECT_TRUE(DetectAddress("http://b\xc3\xbc"
                              "cher.example/")
                    .ByBlacklist());
    SetSystemBlacklist({});
}

TEST(Matching, AutomatonAgreesWithPlainSearchOnRandomLists)
{
    // A small alphabet makes fragments overlap and nest, which is where
    // failure links go wrong.
    std::mt19937 random(12345);
    auto text = [&](std::size_t maxLength) {
        std::string s(random() % (maxLength + 1), 'a');
        for (char& c : s)
            c = "abcA/"[random() % 5];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        Entries fragments;
        for (int i = 0, n = static_cast<int>(random() % 12); i < n; ++i)
            fragments.push_back(text(12));
        const FragmentMatcher matcher(fragments);
        for (int probe = 0; probe < 50; ++probe) {
            const std::string address = LowerAddress(text(30));
            bool expected = false;
            for (const std::string& f : fragments)
                expected = expected || (!f.empty() && address.find(f) != std::string::npos);
            ASSERT_EQ(matcher.Matches(address), expected) << "address " << address << " round " << round;
        }
    }
}

// The automaton sorts the entries by their first eight bytes and keeps the rest
// of every entry longer than five bytes apart: these cases sit on those seams.
struct StructureCase
{
    const char* Name;
    Entries Fragments;
    std::string Address;
    bool Expected;
};

void PrintTo(const StructureCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AutomatonStructure : public ::testing::TestWithParam<StructureCase>
{
};

TEST_P(AutomatonStructure, AnswersLikeThePlainSearch)
{
    const StructureCase& c = GetParam();
    EXPECT_EQ(FragmentMatcher(c.Fragments).Matches(LowerAddress(c.Address)), c.Expected) << "on its own";

    // The same fragments among many others, where the build takes a second
    // thread, and loaded from a file.
    Entries many;
    for (int i = 0; i < 60000; ++i)
        many.push_back("filler" + std::to_string(i) + ".invalid");
    many.insert(many.begin() + 30000, c.Fragments.begin(), c.Fragments.end());
    ReplaceBlacklist(many);
    WaitForBlacklistBuild();
    EXPECT_EQ(MatchBlacklist(c.Address), c.Expected) << "among many";
    EXPECT_EQ(MatchBlacklistLinear(c.Address), c.Expected) << "plain search";
}

INSTANTIATE_TEST_SUITE_P(Seams,
    AutomatonStructure,
    ::testing::Values(StructureCase { "PrefixOfAnother", { "abcdefghij", "abc" }, "x-abc-x", true },
        StructureCase { "LongerNeedsItsWholeRest", { "abcdefghij", "abcdefghik" }, "abcdefghiz", false },
        StructureCase { "RestExtendsAnotherRest", { "abcdefghij", "abcdefgh" }, "abcdefgh", true },
        StructureCase { "SuffixOfAnother", { "xyzabcdef", "bcdef" }, "..abcdef", true },
        StructureCase { "OverlappingMatches", { "aab", "abaa" }, "aaaabaab", true },
        StructureCase { "SharedPrefixesDifferInTheRest",
            { "hostname1.example", "hostname10.example", "hostname2.example" },
            "www.hostname10.example",
            true },
        StructureCase { "SharedPrefixesNoneWhole",
            { "hostname1.example", "hostname10.example", "hostname2.example" },
            "www.hostname3.example",
            false },
        StructureCase { "EqualFirstEightBytes", { "12345678a", "12345678b", "12345678" }, "012345678", true },
        StructureCase { "EqualFirstEightBytesNoRest", { "12345678a", "12345678b" }, "12345678c", false },
        StructureCase { "NulAfterAShorterEntry", { std::string("ab\0c", 4) }, "abc", false },
        StructureCase { "NulInsideTheAddress", { std::string("ab\0c", 4), "zz" }, std::string("xab\0cx", 6), true },
        StructureCase { "HighBytes", { "\xff\xfe\xfd\xfc\xfb\xfa\xf9" }, "a\xff\xfe\xfd\xfc\xfb\xfa\xf9", true },
        StructureCase { "DuplicateEntries", { "dup.example", "dup.example", "dup" }, "a.dup.example", true },
        StructureCase { "CapitalOnlyInTheRest", { "abcdefgH" }, "abcdefgh", false },
        StructureCase { "VeryLongEntry", { std::string(5000, 'z') + "!" }, std::string(5001, 'z') + "!", true },
        StructureCase {
            "VeryLongEntryCutShort", { std::string(5000, 'z') + "!" }, std::string(4999, 'z') + "!", false },
        StructureCase { "ShortLastEntry", { "a.example", "q" }, "http://q/", true },
        StructureCase { "EmptyList", {}, "http://anything/", false },
        StructureCase { "OnlyUnusableEntries", { "", "Upper", "" }, "http://upper/", false }),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.Name); });

TEST(Matching, KeywordsFoundInsideWordsAndAnyCase)
{
    EXPECT_EQ(KeywordList.size(), 38u);
    EXPECT_TRUE(MatchKeywords("http://example.org/Adult/index.html"));
    EXPECT_TRUE(MatchKeywords("http://www.visit-sussex.example/"));
    EXPECT_TRUE(MatchKeywords("MASTURBATION"));
    EXPECT_FALSE(MatchKeywords("http://www.example.org/news"));
    EXPECT_FALSE(MatchKeywords(""));
}

struct TechniqueCase
{
    const char* Name;
    bool UseBlacklist;
    bool UseKeywords;
    std::string Address;
    bool BlacklistHit;
    bool KeywordHit;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TechniqueCase& c, std::ostream* os)
{
    *os << c.Name;
}

class Techniques : public ::testing::TestWithParam<TechniqueCase>
{
};

TEST_P(Techniques, FollowSettings)
{
    const TechniqueCase& c = GetParam();
    ReplaceBlacklist({ "listed.example" });
    Settings = BlockerSettings();
    Settings.UseBlackListDetection = c.UseBlacklist;
    Settings.UseKeyWordDetection = c.UseKeywords;
    const DetectionResult result = DetectAddress(c.Address);
    EXPECT_EQ(result.BlacklistHit, c.BlacklistHit);
    EXPECT_EQ(result.KeywordHit, c.KeywordHit);
    EXPECT_EQ(result.Detected(), c.BlacklistHit || c.KeywordHit);
    EXPECT_EQ(result.ByBlacklist(), c.BlacklistHit);
}

INSTANTIATE_TEST_SUITE_P(Switches,
    Techniques,
    ::testing::Values(TechniqueCase { "BothHitBlacklistWins", true, true, "http://listed.example/porn", true, true },
        TechniqueCase { "KeywordOnly", true, true, "http://other.example/porn", false, true },
        TechniqueCase { "BlacklistOff", false, true, "http://listed.example/porn", false, true },
        TechniqueCase { "KeywordsOff", true, false, "http://listed.example/porn", true, false },
        TechniqueCase { "BothOff", false, false, "http://listed.example/porn", false, false },
        TechniqueCase { "Harmless", true, true, "http://example.org/", false, false }),
    [](const ::testing::TestParamInfo<TechniqueCase>& info) { return std::string(info.param.Name); });

TEST(LargeList, MatchesTheNewListWhileAndAfterItsAutomatonIsBuilt)
{
    Entries entries;
    for (int i = 0; i < 60000; ++i)
        entries.push_back("host" + std::to_string(i) + ".example");
    ReplaceBlacklist({ "old.example" });
    ReplaceBlacklist(entries);
    // Whether or not the helper thread is done, the answers are those of the new list.
    EXPECT_TRUE(MatchBlacklist("http://www.host59999.example/"));
    EXPECT_FALSE(MatchBlacklist("http://old.example/"));
    WaitForBlacklistBuild();
    EXPECT_TRUE(BlacklistBuildReady());
    EXPECT_TRUE(MatchBlacklist("http://www.host59999.example/"));
    EXPECT_TRUE(MatchBlacklist("http://host0.example/"));
    EXPECT_FALSE(MatchBlacklist("http://old.example/"));
    EXPECT_FALSE(MatchBlacklist("http://hostx.example/"));
    EXPECT_EQ(BlacklistEntries().size(), 60000u);
}

// ---- file loading and saving ---------------------------------------------

using BlacklistFile = TempDir;

TEST_F(BlacklistFile, LoadsEveryByteAsTheFileRulesSay)
{
    const fs::path file = m_dir / "blacklst.txt";
    WriteBytes(file, std::string("first.example\r\n\r\nnul\0byte\nlast\rline\x1atail", 40));
    ASSERT_TRUE(LoadBlacklistFile(file));
    EXPECT_EQ(BlacklistEntries(), (Entries { "first.example", "", std::string("nul\0byte", 8), "lastline" }));
    EXPECT_TRUE(MatchBlacklist("http://FIRST.example/"));
}

TEST_F(BlacklistFile, UnopenableFileKeepsTheCurrentList)
{
    ReplaceBlacklist({ "kept.example" });
    EXPECT_FALSE(LoadBlacklistFile(m_dir / "missing.txt"));
    EXPECT_FALSE(LoadBlacklistFile(m_dir)); // a folder
    EXPECT_EQ(BlacklistEntries(), Entries { "kept.example" });
}

TEST_F(BlacklistFile, NamedPipeOrDeviceInItsPlaceIsUnreadableWithoutWaiting)
{
    // A pipe nobody writes would hold the reader forever: the read runs in a
    // child with an alarm, so a hang ends the child by SIGALRM and fails here.
    const fs::path pipe = m_dir / "blacklst.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& file : { pipe, fs::path("/dev/zero") }) {
        EXPECT_EXIT(
            {
                ::alarm(5);
                ReplaceBlacklist({ "kept.example" });
                const bool loaded = LoadBlacklistFile(file);
                std::_Exit(!loaded && BlacklistEntries() == Entries { "kept.example" } ? 0 : 1);
            },
            ::testing::ExitedWithCode(0),
            "")
            << file;
    }
}

TEST_F(BlacklistFile, SaveWritesEveryEntryWithCrLfAndReadsBackTheSame)
{
    const fs::path file = m_dir / "blacklst.txt";
    const Entries entries { "a.example", "", " spaced ", "a.example", "UPPER" };
    std::string error;
    ASSERT_TRUE(SaveBlacklistFile(file, entries, &error)) << error;
    EXPECT_EQ(ReadBytes(file), "a.example\r\n\r\n spaced \r\na.example\r\nUPPER\r\n");
    ASSERT_TRUE(LoadBlacklistFile(file));
    EXPECT_EQ(BlacklistEntries(), entries);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(BlacklistFile, SaveThroughALinkReplacesTheFileItNames)
{
    const fs::path real = m_dir / "real.txt";
    const fs::path link = m_dir / "blacklst.txt";
    WriteBytes(real, "old\r\n");
    fs::create_symlink(real, link);
    ASSERT_TRUE(SaveBlacklistFile(link, { "new" }, nullptr));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "new\r\n");
}

TEST_F(BlacklistFile, FailedSaveLeavesTheOldFileWhole)
{
    const fs::path file = m_dir / "blacklst.txt";
    const std::string old = "one.example\r\ntwo.example\r\n";
    WriteBytes(file, old);

    // The disk "fills up" after 4 KB: the write of the new list fails half-way.
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Entries big(5000, "a-rather-long-entry.example");
    std::string error;
    const bool saved_ok = SaveBlacklistFile(file, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(BlacklistFile, SaveIntoAMissingFolderReportsWhy)
{
    std::string error;
    EXPECT_FALSE(SaveBlacklistFile(m_dir / "no-such-folder" / "blacklst.txt", { "a" }, &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}
