/*
 * Checks how a locked-off DNS-over-HTTPS setting is put into Firefox's policies.json and
 * Chromium's managed folder and taken out again. The first two tests pass plain text to the merge
 * and unmerge functions. The fixture's tests run ApplyBrowserPolicies and RemoveBrowserPolicies on
 * a temporary folder, with files written beforehand as an administrator's own. Tree snapshots from
 * before and after show whether the pair leaves anything behind.
 */
#include "parentallock/lockbrowserpolicy.h"

#include "parentallock/locknetworkapply.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The indentation belongs to the match: six and four blanks are those of a value two levels deep,
// so finding this text also checks the nesting and the layout.
constexpr char Locked[] = "\"DNSOverHTTPS\": {\n      \"Enabled\": false,\n      \"Locked\": true\n    }";

struct UnmergeCase
{
    const char* Name;
    std::optional<std::string> Original; ///< the file before (nothing: none)
    const char* Edit; ///< text put into the merged file by hand afterwards, after "policies": {
    std::optional<std::string> Expected; ///< nothing: the file is removed
};

TEST(BrowserPolicy, FirefoxMergeKeepsEveryOtherPolicyInItsPlace)
{
    std::string error;
    EXPECT_EQ(MergeFirefoxPolicy(std::nullopt, error).value_or(""),
        std::string("{\n  \"policies\": {\n    ") + Locked + "\n  }\n}\n");
    const std::string merged
        = MergeFirefoxPolicy(std::string(R"({"policies": {"Homepage": {"URL": "https://example.org"},
            "DNSOverHTTPS": {"Enabled": true, "ProviderURL": "https://doh.example/"}, "BlockAboutConfig": true}})"),
            error)
              .value_or("");
    EXPECT_LT(merged.find("Homepage"), merged.find("DNSOverHTTPS")) << merged;
    EXPECT_LT(merged.find("DNSOverHTTPS"), merged.find("BlockAboutConfig")) << merged;
    EXPECT_NE(merged.find(Locked), std::string::npos) << merged;
    EXPECT_EQ(merged.find("ProviderURL"), std::string::npos) << "the administrator's DoH setting is replaced whole";
    // Position 4 follows from the layout: an opening brace, a line break and two blanks come
    // before the first key, so "other" stays ahead of the added policies.
    EXPECT_EQ(MergeFirefoxPolicy(std::string("{\"other\": 1}"), error).value_or("").find("\"other\": 1"), 4U);

    // An empty text is refused although a missing file, std::nullopt above, is accepted. The
    // others are a list in place of an object, at the top or as policies, a cut-off object and
    // bytes that are no UTF-8.
    for (const char* bad : { "", "[1, 2]", "{\"policies\": [1]}", "{\"policies\": {", "\xff\xfe{}" }) {
        error.clear();
        EXPECT_FALSE(MergeFirefoxPolicy(std::string(bad), error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(BrowserPolicy, FirefoxUnmergeGivesBackWhatWasThereAndKeepsLaterEdits)
{
    // A file that began as nothing goes away entirely unless an edit remains in it, while one that
    // began with empty policies stays with them.
    const UnmergeCase cases[] = {
        { "no file before", std::nullopt, "", std::nullopt },
        { "no file before, an edit since",
            std::nullopt,
            "\"Homepage\": 1, ",
            "{\n  \"policies\": {\n    \"Homepage\": 1\n  }\n}\n" },
        { "other policies before",
            R"({"policies": {"BlockAboutConfig": true}})",
            "",
            "{\n  \"policies\": {\n    \"BlockAboutConfig\": true\n  }\n}\n" },
        { "a DoH policy of its own before",
            R"({"policies": {"DNSOverHTTPS": {"Enabled": true}}})",
            "",
            "{\n  \"policies\": {\n    \"DNSOverHTTPS\": {\n      \"Enabled\": true\n    }\n  }\n}\n" },
        { "empty policies before", R"({"policies": {}})", "", "{\n  \"policies\": {}\n}\n" },
    };
    for (const UnmergeCase& c : cases) {
        std::string error;
        std::string merged = MergeFirefoxPolicy(c.Original, error).value();
        // The search text is 13 characters long, so the edit lands right behind the brace; it ends
        // in a comma to keep the JSON valid before the key that follows.
        merged.insert(merged.find("\"policies\": {") + 13, c.Edit);
        // No text back can mean a file to remove or a failure, and error tells the two apart, so
        // it is checked first.
        const std::optional<std::string> back = UnmergeFirefoxPolicy(merged, c.Original, error);
        EXPECT_TRUE(error.empty()) << c.Name << ": " << error;
        EXPECT_EQ(back.value_or("(removed)"), c.Expected.value_or("(removed)")) << c.Name;
    }
    std::string error;
    EXPECT_FALSE(UnmergeFirefoxPolicy("not json", std::nullopt, error));
    EXPECT_FALSE(error.empty());
}

class BrowserPolicyFiles : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_root = ::testing::TempDir() + "kelda_browser_policy_" + std::to_string(::getpid());
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/etc");
        Paths = { m_root + "/etc/chromium/policies/managed", m_root + "/etc/firefox/policies", m_root + "/state" };
    }
    void TearDown() override { fs::remove_all(m_root); }
    static void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    /// Every file under the root with its content, for a before-and-after comparison.
    std::map<std::string, std::string> Tree() const
    {
        std::map<std::string, std::string> tree;
        // Folders get the value "/", so one left behind or removed shows in the comparison just as
        // a changed file does.
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            tree[entry.path().string()] = entry.is_regular_file() ? ReadWholeFile(entry.path().string()).value() : "/";
        return tree;
    }

    BrowserPolicyPaths Paths;

private:
    std::string m_root;
};

TEST_F(BrowserPolicyFiles, OffLeavesEveryFileAndFolderAsItWasByteForByte)
{
    // An administrator's own policies, laid out in their own way.
    Write(Paths.ChromiumManaged + "/school.json", "{ \"HomepageLocation\": \"https://school.example\" }\n");
    // One line without blanks, which the merged layout would not give back: equality at the end
    // needs the original text itself.
    Write(Paths.FirefoxPolicies + "/policies.json", "{\"policies\":{\"DisableTelemetry\":true}}");
    const auto before = Tree();

    std::string error;
    ASSERT_TRUE(ApplyBrowserPolicies(Paths, error)) << error;
    // The second call meets a file that already holds the layer's policy. It must not take that
    // for the original, or the removal would give back the merged text.
    ASSERT_TRUE(ApplyBrowserPolicies(Paths, error)) << error << " (again)";
    EXPECT_EQ(ReadWholeFile(Paths.ChromiumManaged + "/" + ChromiumPolicyFileName).value_or(""),
        "{\n  \"DnsOverHttpsMode\": \"off\"\n}\n");
    const std::string firefox = ReadWholeFile(Paths.FirefoxPolicies + "/policies.json").value_or("");
    EXPECT_NE(firefox.find("DisableTelemetry"), std::string::npos) << firefox;
    EXPECT_NE(firefox.find(Locked), std::string::npos) << firefox;
    EXPECT_EQ(ReadWholeFile(Paths.ChromiumManaged + "/school.json"), before.at(Paths.ChromiumManaged + "/school.json"));

    ASSERT_TRUE(RemoveBrowserPolicies(Paths, error)) << error;
    // The state folder in Paths lies under the same root, so it has to be gone too.
    EXPECT_EQ(Tree(), before);
}

TEST_F(BrowserPolicyFiles, ChromiumFilesThatChromiumFollowsBeforeTheLayersAreNamed)
{
    // Chromium follows the file last in name order: only later files that set another mode win.
    Write(Paths.ChromiumManaged + "/school.json", "{ \"DnsOverHttpsMode\": \"secure\" }\n");
    Write(Paths.ChromiumManaged + "/zzz-other.json", "// by hand\n{ \"DnsOverHttpsMode\": \"automatic\" }\n");
    Write(Paths.ChromiumManaged + "/zzzz.json", "{ \"DnsOverHttpsMode\": \"off\" }\n");
    Write(Paths.ChromiumManaged + "/zzzzz.json", "{ broken");
    // Chromium's own leniencies: trailing commas, comments, \x escapes, raw line breaks in strings.
    Write(Paths.ChromiumManaged + "/zzzzzz-lenient.json",
        "{\n  \"HomepageLocation\": \"a\nb\",\n  \"DnsOverHttpsMode\": \"secur\\x65\", /* by hand */\n}\n");
    Write(Paths.ChromiumManaged + "/zzzzzzz-lenient-off.json", "{ \"DnsOverHttpsMode\": \"o\\x66f\", \"A\": [1,],\n}");
    // The layer's file under the name it had before goes when the layer writes its own, and for good.
    Write(Paths.ChromiumManaged + "/kelda-lock-network.json", "{\n  \"DnsOverHttpsMode\": \"off\"\n}\n");
    std::string error;
    ASSERT_TRUE(ApplyBrowserPolicies(Paths, error)) << error;
    // school.json comes before the layer's file by name, zzzz.json sets the same mode and
    // zzzzz.json cannot be parsed, so these are passed over.
    EXPECT_EQ(ChromiumPoliciesOverridingTheLayer(Paths),
        (std::vector<std::string> {
            Paths.ChromiumManaged + "/zzz-other.json", Paths.ChromiumManaged + "/zzzzzz-lenient.json" }));
    EXPECT_FALSE(fs::exists(Paths.ChromiumManaged + "/kelda-lock-network.json"));
    ASSERT_TRUE(RemoveBrowserPolicies(Paths, error)) << error;
    EXPECT_TRUE(fs::exists(Paths.ChromiumManaged + "/zzz-other.json"));
}

TEST_F(BrowserPolicyFiles, OnWithoutAnyBrowserPolicyLeavesNoFolderBehind)
{
    const auto before = Tree();
    std::string error;
    ASSERT_TRUE(ApplyBrowserPolicies(Paths, error)) << error;
    EXPECT_TRUE(fs::exists(Paths.FirefoxPolicies + "/policies.json"));
    // An administrator adds a policy of their own meanwhile: it stays, the layer's goes.
    const std::string firefox = Paths.FirefoxPolicies + "/policies.json";
    std::string text = ReadWholeFile(firefox).value();
    // The file now differs from what the layer wrote, so going back to the earlier state, no file,
    // would lose the administrator's line.
    text.insert(text.find("\"policies\": {") + 13, "\"DisableTelemetry\": true, ");
    Write(firefox, text);
    ASSERT_TRUE(RemoveBrowserPolicies(Paths, error)) << error;
    EXPECT_EQ(ReadWholeFile(firefox).value_or(""), "{\n  \"policies\": {\n    \"DisableTelemetry\": true\n  }\n}\n");
    fs::remove(firefox);
    ASSERT_TRUE(ApplyBrowserPolicies(Paths, error)) << error;
    ASSERT_TRUE(RemoveBrowserPolicies(Paths, error)) << error;
    // The Firefox folders may remain, since they held the administrator's file before the second
    // round, and the test clears them. It does not do so for Chromium's, so the layer has to have
    // removed those.
    fs::remove_all(Paths.FirefoxPolicies);
    fs::remove_all(fs::path(Paths.FirefoxPolicies).parent_path());
    EXPECT_EQ(Tree(), before);
}

TEST_F(BrowserPolicyFiles, ADamagedFirefoxFileIsLeftAloneAndSaidSo)
{
    Write(Paths.FirefoxPolicies + "/policies.json", "{ broken");
    std::string error;
    EXPECT_FALSE(ApplyBrowserPolicies(Paths, error));
    EXPECT_NE(error.find("is no JSON object"), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(Paths.FirefoxPolicies + "/policies.json").value_or(""), "{ broken");
    EXPECT_TRUE(RemoveBrowserPolicies(Paths, error)) << error;
}

} // namespace
