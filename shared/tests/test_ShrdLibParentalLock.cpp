/*
 * Checks how a lock policy is read from and written to a folder holding lock.ini and blacklst.txt.
 * Reading ends in one of three states: Absent protects nobody, Read applies what the files say,
 * and Damaged protects every account but root with all settings forced on. Each test works in a
 * fresh folder under /tmp, fills it through write and reads it back through read. File modes
 * matter as much as content, since write access for others makes a file count as untrusted.
 */
#include "shared/ShrdLibParentalLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ParentalLockTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the final name into
        // it.
        char pattern[] = "/tmp/kelda-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = (m_root / "kelda").string();
        ASSERT_EQ(::mkdir(m_folder.c_str(), 0755), 0);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The mode is set after writing because the umask trims the mode of a new file: with umask 022
    // a wanted 0664 would end as 0644 and the group-writable case would test nothing.
    void write(const char* name, const std::string& text, mode_t mode = 0644) const
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    // Passes the id of the running process, which is also the owner of the files the tests create.
    LockPolicy read() const { return ReadLockPolicy(m_folder, ::geteuid()); }

    fs::path m_root;
    std::string m_folder;
};

} // namespace

TEST_F(ParentalLockTest, WithoutAPolicyNobodyIsProtected)
{
    const LockPolicy none = ReadLockPolicy((m_root / "missing").string(), ::geteuid());
    EXPECT_EQ(none.State, LockPolicyState::Absent);
    EXPECT_FALSE(none.Protects("anna", 1000));
    // No value means the setting is not forced at all, which differs from false, where it is
    // forced off.
    EXPECT_EQ(none.ForcedValue("UseKeyWordDetection"), std::nullopt);
    EXPECT_EQ(read().State, LockPolicyState::Absent);
}

TEST_F(ParentalLockTest, ReadsAccountsForcedSettingsAndTheSystemBlacklist)
{
    // Section names match in any letter case. The account list loses blanks, empty items and
    // repeats, so "anna, ben ,,anna" becomes anna and ben.
    write("lock.ini",
        "[lock]\r\naccounts = anna, ben ,,anna\r\n[FORCED]\r\nUseKeyWordDetection=no\r\n"
        "UseBlackListDetection=YES\r\nURLDenyAccess=maybe\r\nSomethingElse=No\r\n");
    write("blacklst.txt", "sex.example\r\n\r\nporn.example\n");
    const LockPolicy policy = read();
    EXPECT_EQ(policy.State, LockPolicyState::Read);
    EXPECT_EQ(policy.Accounts, (std::vector<std::string> { "anna", "ben" }));
    EXPECT_TRUE(policy.Protects("ben", 1001));
    EXPECT_FALSE(policy.Protects("carl", 1002));
    // An optional without a value is not equal to false, so this also proves that the setting is
    // forced.
    EXPECT_EQ(policy.ForcedValue("usekeyworddetection"), false);
    EXPECT_EQ(policy.ForcedValue("UseBlackListDetection"), true);
    // A value that is neither Yes nor No forces the safe way and is reported.
    EXPECT_EQ(policy.ForcedValue("URLDenyAccess"), true);
    // Just one problem: the unknown key SomethingElse is passed over without a report.
    ASSERT_EQ(policy.Problems.size(), 1u);
    EXPECT_NE(policy.Problems[0].find("URLDenyAccess"), std::string::npos);
    EXPECT_EQ(policy.ForcedValue("ShowWarningOnBlockedURL"), std::nullopt);
    EXPECT_EQ(policy.ForcedValue("SomethingElse"), std::nullopt);
    // Both kinds of line end are removed, and the blank line stays as an empty entry.
    EXPECT_EQ(policy.SystemBlacklist, (std::vector<std::string> { "sex.example", "", "porn.example" }));
}

// A policy that cannot be trusted never unlocks: every account but root is
// protected and every setting forced on.
TEST_F(ParentalLockTest, APolicyThatCannotBeTrustedProtectsEveryoneWithEverySettingOn)
{
    struct Case
    {
        const char* What;
        std::function<void(ParentalLockTest&)> Damage;
    };
    // Where there is an Accounts line it is empty, so taking these files at face value would
    // protect nobody. The length 18 in the "not text" case is needed to carry the zero byte and
    // the x after it, and 2 << 20 makes a file of 2 MiB.
    const std::vector<Case> cases = {
        { "group-writable file", [](ParentalLockTest& t) { t.write("lock.ini", "[Lock]\nAccounts=\n", 0664); } },
        { "world-writable folder",
            [](ParentalLockTest& t) {
                t.write("lock.ini", "[Lock]\nAccounts=\n");
                ASSERT_EQ(::chmod(t.m_folder.c_str(), 0777), 0);
            } },
        { "link in place of the file",
            [](ParentalLockTest& t) {
                t.write("other.ini", "[Lock]\nAccounts=\n");
                fs::create_symlink(t.m_folder + "/other.ini", t.m_folder + "/lock.ini");
            } },
        { "folder in place of the file", [](ParentalLockTest& t) { fs::create_directory(t.m_folder + "/lock.ini"); } },
        { "not text", [](ParentalLockTest& t) { t.write("lock.ini", std::string("[Lock]\nAccounts=\0x", 18)); } },
        { "too large", [](ParentalLockTest& t) { t.write("lock.ini", std::string(2 << 20, ';')); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The whole folder is rebuilt so that one case's mode, link or subfolder cannot cause the
        // damage seen in the next.
        fs::remove_all(m_folder);
        ASSERT_EQ(::mkdir(m_folder.c_str(), 0755), 0);
        c.Damage(*this);
        const LockPolicy policy = read();
        EXPECT_EQ(policy.State, LockPolicyState::Damaged);
        EXPECT_TRUE(policy.Protects("anyone", 1000));
        EXPECT_FALSE(policy.Protects("root", 0));
        for (const std::string_view key : LockForceableKeys())
            EXPECT_EQ(policy.ForcedValue(key), true) << key;
        ASSERT_FALSE(policy.Problems.empty());
    }
}

TEST_F(ParentalLockTest, AnUntrustedSystemBlacklistIsLeftOutAndSaidSo)
{
    write("lock.ini", "[Lock]\nAccounts=anna\n");
    // A blacklist writable by all costs only the list itself: the state stays Read and the
    // accounts from lock.ini still apply.
    write("blacklst.txt", "good.example\n", 0666);
    const LockPolicy policy = read();
    EXPECT_EQ(policy.State, LockPolicyState::Read);
    EXPECT_TRUE(policy.Protects("anna", 1000));
    EXPECT_TRUE(policy.SystemBlacklist.empty());
    ASSERT_EQ(policy.Problems.size(), 1u);
    EXPECT_NE(policy.Problems[0].find("blacklst.txt"), std::string::npos);
}

TEST_F(ParentalLockTest, WrittenPolicyReadsBackWithSafeModesAndNoLeftovers)
{
    LockPolicy policy;
    policy.Accounts = { "anna", "ben" };
    policy.Forced = SafestForcedSettings();
    // One setting is forced off so that the round trip has to carry a false as well, not just the
    // safest values.
    policy.Forced[1].second = false;
    policy.SystemBlacklist = { "a.example", "b.example" };
    const std::string folder = (m_root / "new").string();
    std::string error;
    ASSERT_TRUE(WriteLockPolicy(folder, policy, error)) << error;
    const LockPolicy back = ReadLockPolicy(folder, ::geteuid());
    EXPECT_EQ(back.State, LockPolicyState::Read);
    EXPECT_EQ(back.Accounts, policy.Accounts);
    EXPECT_EQ(back.Forced, policy.Forced);
    EXPECT_EQ(back.SystemBlacklist, policy.SystemBlacklist);
    EXPECT_TRUE(back.Problems.empty());
    for (const char* name : { "lock.ini", "blacklst.txt" })
        EXPECT_EQ(fs::status(folder + "/" + name).permissions(), fs::perms(0644)) << name;
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));
    // Exactly the two policy files may remain; a temporary file left behind would make the count
    // 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    // A folder that cannot be made leaves an error and nothing half-written.
    write("plain", "x");
    // A plain file stands where the parent folder should be, so creating the folder fails even for
    // root.
    EXPECT_FALSE(WriteLockPolicy(m_folder + "/plain/sub", policy, error));
    EXPECT_NE(error.find("plain/sub"), std::string::npos);
}
