/*
 * Runs kelda-lock's commands inside the test process, from the typed words to the policy file on
 * disk. Run sends the words through ParseLockRequest and RunLockRequest; hooks take the place of
 * systemctl, the journal, the account list and the record. A test then reads the policy back from
 * the folder and compares calls, records and output. Out and Err hold the last Run alone, while
 * SystemctlCalls and Records grow until a test clears them. The network tests also connect
 * SwitchNetworkLayer with hooks of its own.
 */
#include "parentallock/lockcommand.h"

#include "parentallock/locknetworkapply.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ParseCase
{
    const char* Name;
    std::vector<std::string> Words;
    int Code;
};

// Takes the first key the program offers, so the tests hold whatever that key is called. The list
// has to have an entry, as front() on an empty one is undefined.
std::string FirstKey()
{
    return std::string(LockForceableKeys().front());
}

std::string Shouted(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(LockParse, ChecksTheFormOfEveryWord)
{
    // Form alone is judged here: whether the account exists is left to CheckLockRequest. In an
    // address, letters outside ASCII are fine, but control characters are not, and \xc2\x85 is
    // valid UTF-8 for one of them, U+0085. A byte \xff cannot occur in UTF-8 at all.
    const ParseCase cases[] = {
        { "status", { "status" }, LockExitOk },
        { "help", { "help" }, LockExitOk },
        { "nothing", {}, LockExitUsage },
        { "unknown command", { "unlock", "anna" }, LockExitUsage },
        { "status with a word", { "status", "anna" }, LockExitUsage },
        { "protect without account", { "protect" }, LockExitUsage },
        { "protect", { "protect", "anna" }, LockExitOk },
        { "account with comma", { "protect", "anna,ben" }, LockExitUsage },
        { "account with blank", { "release", "an na" }, LockExitUsage },
        { "account like an option", { "protect", "--all" }, LockExitUsage },
        { "address", { "block", "//example.org/path?q=1" }, LockExitOk },
        { "address in UTF-8", { "block", "//bücher.example/" }, LockExitOk },
        { "address of two lines", { "block", "one\ntwo" }, LockExitUsage },
        { "address with escape", { "unblock", "x\x1b[2Jy" }, LockExitUsage },
        { "address with C1 control", { "block", "x\xc2\x85y" }, LockExitUsage },
        { "address of broken UTF-8", { "block", "x\xffy" }, LockExitUsage },
        { "address of blanks only", { "block", "   " }, LockExitUsage },
        { "address too long", { "block", std::string(2000, 'a') }, LockExitUsage },
        { "network on", { "network", "on" }, LockExitOk },
        { "network OFF", { "network", "OFF" }, LockExitOk },
        { "network odd value", { "network", "maybe" }, LockExitUsage },
        { "network without value", { "network" }, LockExitUsage },
        { "force", { "force", FirstKey(), "no" }, LockExitOk },
        { "force in capitals", { "force", Shouted(FirstKey()), "FREE" }, LockExitOk },
        { "force unknown key", { "force", "Language", "yes" }, LockExitUsage },
        { "force odd value", { "force", FirstKey(), "maybe" }, LockExitUsage },
        { "force without value", { "force", FirstKey() }, LockExitUsage },
    };
    for (const ParseCase& c : cases) {
        LockRequest request;
        std::string error;
        EXPECT_EQ(ParseLockRequest(c.Words, request, error), c.Code) << c.Name;
        // Holds in both directions: a refusal has to say why, and accepted words must leave no
        // message.
        EXPECT_EQ(error.empty(), c.Code == LockExitOk) << c.Name << ": " << error;
    }
    LockRequest request;
    std::string error;
    // The parser hands on the program's own spelling of the key and the value in small letters,
    // whatever capitals were typed.
    ASSERT_EQ(ParseLockRequest({ "force", Shouted(FirstKey()), "FREE" }, request, error), LockExitOk);
    EXPECT_EQ(request.Argument, FirstKey());
    EXPECT_EQ(request.Value, "free");
}

/// kelda-lock's logic on a policy folder of the test's own, with a recording systemctl.
class LockCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X, so pattern is the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "lock-command-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // One level below the root and not created here, so the first write has to make it. Tests
        // put their cache, run and program folders beside it, where TearDown clears them too.
        Hooks.Folder = m_root + "/kelda";
        // The test's own user writes the files, so that user and not root is the owner the policy
        // is checked for.
        Hooks.Owner = ::getuid();
        Hooks.SystemdRuns = true;
        Hooks.GuardPath = "/usr/lib/kelda/kelda-guard";
        Hooks.Systemctl = [this](const std::vector<std::string>& arguments) {
            // Joins the words with single blanks, so a call reads as one line such as enable --now
            // kelda-guard.service. It is noted also when SystemctlStatus makes the call a failure.
            std::string call;
            for (const std::string& word : arguments)
                call += (call.empty() ? "" : " ") + word;
            SystemctlCalls.push_back(call);
            return SystemctlStatus;
        };
        // Kept as event:account, without the message. Entries that concern no account end in the
        // colon, such as network-on:.
        Hooks.Record = [this](std::string_view event, const std::string& account, const std::string&) {
            Records.push_back(std::string(event) + ":" + account);
        };
        Hooks.GuardState = [] { return std::string("kelda-guard.service is active"); };
        Hooks.ProgramFolder = "/opt/kelda/";
        // Hands over the whole Journal whatever count and filter say, so telling the lock's own
        // entries from others is left to the code that prints the status.
        Hooks.RecentEvents = [this](std::size_t, std::vector<LockRecordEntry>& entries, const EntryFilter&) {
            entries = Journal;
            return true;
        };
        // Three accounts are known; another name, such as nosuch or gone, gets no uid.
        Hooks.FindAccount = [](const std::string& name) -> std::optional<uid_t> {
            static const std::map<std::string, uid_t> accounts = { { "root", 0 }, { "anna", 1000 }, { "ben", 1001 } };
            const auto found = accounts.find(name);
            return found == accounts.end() ? std::nullopt : std::optional<uid_t>(found->second);
        };
        Hooks.Administrator = "mum";
    }
    void TearDown() override
    {
        // With an error code the removal reports trouble there and does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    int Run(const std::vector<std::string>& words)
    {
        Out.str({});
        Err.str({});
        LockRequest request;
        std::string error;
        // Meant for words that parse; others fail the test here and are not run. Refused words are
        // tested with ParseLockRequest directly.
        const int parsed = ParseLockRequest(words, request, error);
        EXPECT_EQ(parsed, LockExitOk) << error;
        return parsed != LockExitOk ? parsed : RunLockRequest(request, Hooks, Out, Err);
    }
    // Reads the file anew at each call, so a check sees what was written and not what a command
    // held in memory.
    LockPolicy Policy() const { return ReadLockPolicy(Hooks.Folder, Hooks.Owner); }

    using EntryFilter = std::function<bool(const LockRecordEntry&)>;
    LockCommandHooks Hooks;
    // Uid 0 and a program below Hooks.ProgramFolder make this an entry of the lock's own, which
    // the status prints with [sent by root].
    std::vector<LockRecordEntry> Journal = {
        { "2026-12-01 10:00:00", "protected", "anna", "Protected anna (by mum).", "0", "/opt/kelda/kelda-lock" }
    };
    int SystemctlStatus = 0;
    std::vector<std::string> SystemctlCalls;
    std::vector<std::string> Records;
    std::ostringstream Out;
    std::ostringstream Err;

private:
    std::string m_root;
};

using Texts = std::vector<std::string>;

TEST_F(LockCommandTest, FirstProtectedAccountStartsTheGuardAndTheLastStopsIt)
{
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitOk) << Err.str();
    EXPECT_EQ(Policy().State, LockPolicyState::Read);
    EXPECT_EQ(Policy().Accounts, Texts { "anna" });
    EXPECT_EQ(Policy().Forced, SafestForcedSettings()) << "a first protected account gets everything forced on";
    EXPECT_EQ(SystemctlCalls, Texts { "enable --now kelda-guard.service" });

    EXPECT_EQ(Run({ "protect", "ben" }), LockExitOk);
    // The repeated command changes nothing and so leaves no record: the five commands of this test
    // give four entries.
    EXPECT_EQ(Run({ "protect", "ben" }), LockExitOk);
    EXPECT_NE(Out.str().find("nothing changed"), std::string::npos) << Out.str();
    EXPECT_EQ(Run({ "release", "anna" }), LockExitOk);
    EXPECT_EQ(SystemctlCalls.size(), 1U);
    EXPECT_EQ(Run({ "release", "ben" }), LockExitOk);
    EXPECT_EQ(Policy().Accounts, Texts {});
    EXPECT_EQ(SystemctlCalls, (Texts { "enable --now kelda-guard.service", "disable --now kelda-guard.service" }));
    EXPECT_EQ(Records, (Texts { "protected:anna", "protected:ben", "released:anna", "released:ben" }));
}

TEST_F(LockCommandTest, NetworkLayerFollowsTheSwitchAndTheProtectedAccounts)
{
    std::vector<std::string> scripts;
    NetworkSwitchHooks network;
    network.SystemdRuns = true;
    // Copies of the fixture's hook: calls for the guard and for the resolver land in one list, in
    // the order they are made.
    network.Systemctl = Hooks.Systemctl;
    network.FindAccount = Hooks.FindAccount;
    network.Nft = [&scripts](const std::string& script, std::string&) {
        scripts.push_back(script);
        return true;
    };
    network.ResolverAnswers = [](int) { return true; };
    network.RunFolder = fs::path(Hooks.Folder).parent_path().string() + "/run";
    network.CacheFolder = fs::path(Hooks.Folder).parent_path().string() + "/cache";
    const std::string browsers = ::testing::TempDir() + "kelda_browsers_" + std::to_string(::getpid());
    // The browser folders lie outside the fixture's root and are not made here, so the test can
    // check that the layer creates and removes them itself.
    network.Browsers = { browsers + "/chromium/managed", browsers + "/firefox", Hooks.Folder + "/browser-policies" };
    Hooks.Network
        = [&network](const LockPolicy& policy, bool wasActive, bool listChanged, std::ostream& out, std::ostream& err) {
              return SwitchNetworkLayer(policy, wasActive, listChanged, network, out, err);
          };

    // Off: protecting and releasing touch nothing of the layer.
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitOk);
    EXPECT_EQ(Run({ "release", "anna" }), LockExitOk);
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(SystemctlCalls, (Texts { "enable --now kelda-guard.service", "disable --now kelda-guard.service" }));
    SystemctlCalls.clear();

    // On with nobody protected: written, nothing in force yet.
    EXPECT_EQ(Run({ "network", "on" }), LockExitOk) << Err.str();
    EXPECT_TRUE(Policy().Network);
    EXPECT_NE(Out.str().find("when an account is protected"), std::string::npos) << Out.str();
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(Run({ "network", "on" }), LockExitOk);
    EXPECT_NE(Out.str().find("nothing changed"), std::string::npos) << Out.str();

    // The switch is already on, so the first protected account brings first the guard and then the
    // layer into force; anna is in the script by her uid, 1000.
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitOk) << Err.str();
    ASSERT_EQ(scripts.size(), 1U);
    EXPECT_NE(scripts[0].find("elements = { 1000 }"), std::string::npos) << scripts[0];
    EXPECT_EQ(SystemctlCalls, (Texts { "enable --now kelda-guard.service", "enable --now kelda-resolver.service" }));
    EXPECT_TRUE(fs::exists(browsers + "/chromium/managed/" + ChromiumPolicyFileName));
    EXPECT_TRUE(fs::exists(browsers + "/firefox/policies.json"));
    // A further account gives a new script with both uids, not one for the added uid alone.
    EXPECT_EQ(Run({ "protect", "ben" }), LockExitOk);
    ASSERT_EQ(scripts.size(), 2U);
    EXPECT_NE(scripts[1].find("elements = { 1000, 1001 }"), std::string::npos) << scripts[1];
    // While the layer is in force, a changed blacklist restarts the resolver; with the layer off,
    // as in BlacklistKeepsAddressesAsTheBlockerComparesThem, systemctl is not called.
    EXPECT_EQ(Run({ "block", "//x.example/" }), LockExitOk);
    EXPECT_EQ(SystemctlCalls.back(), "restart kelda-resolver.service");

    // Off again: the table goes and the resolver stops, the accounts stay protected.
    SystemctlCalls.clear();
    EXPECT_EQ(Run({ "network", "off" }), LockExitOk) << Err.str();
    EXPECT_EQ(scripts.back(), NetworkRemovalText());
    EXPECT_EQ(SystemctlCalls, Texts { "disable --now kelda-resolver.service" });
    EXPECT_FALSE(fs::exists(browsers)) << "the browsers' policies go, and the folders made for them";
    EXPECT_FALSE(Policy().Network);
    EXPECT_EQ(Policy().Accounts, (Texts { "anna", "ben" }));

    // Released last account: the layer goes with the guard, the switch stays for later.
    EXPECT_EQ(Run({ "network", "on" }), LockExitOk);
    SystemctlCalls.clear();
    // Releasing anna leaves ben protected and makes no systemctl call; releasing ben stops the
    // guard first and the resolver after it.
    EXPECT_EQ(Run({ "release", "anna" }), LockExitOk);
    EXPECT_EQ(Run({ "release", "ben" }), LockExitOk);
    EXPECT_EQ(scripts.back(), NetworkRemovalText());
    EXPECT_EQ(SystemctlCalls, (Texts { "disable --now kelda-guard.service", "disable --now kelda-resolver.service" }));
    EXPECT_TRUE(Policy().Network);
    // The repeated "network on" changed nothing and has no entry. The layer's end with the last
    // released account has none either, as the switch itself stayed on.
    EXPECT_EQ(Records,
        (Texts { "protected:anna",
            "released:anna",
            "network-on:",
            "protected:anna",
            "protected:ben",
            "blacklist-changed:",
            "network-off:",
            "network-on:",
            "released:anna",
            "released:ben" }));
}

TEST_F(LockCommandTest, WithoutSystemdTheGuardIsLeftToTheAdministrator)
{
    Hooks.SystemdRuns = false;
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitOk);
    EXPECT_TRUE(SystemctlCalls.empty());
    EXPECT_NE(
        Out.str().find("start it as root now and at every start-up: /usr/lib/kelda/kelda-guard"), std::string::npos)
        << Out.str();
}

TEST_F(LockCommandTest, GuardThatCannotBeStartedIsAFailureButThePolicyStands)
{
    // The policy is written although the call fails: the exit code tells of the guard, and the
    // file keeps the account.
    SystemctlStatus = 1;
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitFailed);
    EXPECT_NE(Err.str().find("systemctl enable --now kelda-guard.service"), std::string::npos) << Err.str();
    EXPECT_EQ(Policy().Accounts, Texts { "anna" });
}

TEST_F(LockCommandTest, AccountsAreCheckedAgainstTheSystem)
{
    // true marks words that pass the check. Releasing ben is fine although he is not protected,
    // because the account exists, and it still writes no file.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        { { "protect", "root" }, false },
        { { "protect", "nosuch" }, false },
        { { "release", "nosuch" }, false },
        { { "release", "ben" }, true },
    };
    for (const auto& [words, fine] : cases) {
        LockRequest request;
        std::string error;
        ASSERT_EQ(ParseLockRequest(words, request, error), LockExitOk);
        EXPECT_EQ(CheckLockRequest(request, Hooks).empty(), fine) << words[0] << " " << words[1];
        // RunLockRequest gets the request whatever the check above said: it has to refuse the same
        // words itself, with the usage code.
        EXPECT_EQ(RunLockRequest(request, Hooks, Out, Err), fine ? LockExitOk : LockExitUsage);
    }
    EXPECT_FALSE(fs::exists(Hooks.Folder + "/" + LockPolicyFileName)) << "nothing was written";

    // An account deleted after it was protected can still be released.
    LockPolicy policy;
    // Written directly, since protect refuses a name FindAccount does not know. For release it is
    // enough that the policy lists the name.
    policy.State = LockPolicyState::Read;
    policy.Accounts = { "gone" };
    std::string error;
    ASSERT_TRUE(WriteLockPolicy(Hooks.Folder, policy, error)) << error;
    EXPECT_EQ(Run({ "release", "gone" }), LockExitOk) << Err.str();
    EXPECT_EQ(Policy().Accounts, Texts {});
}

TEST_F(LockCommandTest, BlacklistKeepsAddressesAsTheBlockerComparesThem)
{
    EXPECT_EQ(Run({ "block", "  //Example.ORG/Path " }), LockExitOk);
    EXPECT_EQ(Run({ "block", "//bücher.example/" }), LockExitOk);
    // Blanks at the ends go and capitals become small, so the first command stored
    // //example.org/path and this one is a duplicate that adds nothing.
    EXPECT_EQ(Run({ "block", "//example.org/path" }), LockExitOk);
    EXPECT_EQ(Policy().SystemBlacklist, (Texts { "//example.org/path", "//bücher.example/" }));
    EXPECT_EQ(Run({ "unblock", "//EXAMPLE.org/path" }), LockExitOk);
    EXPECT_EQ(Run({ "unblock", "//never.example/" }), LockExitOk);
    EXPECT_NE(Out.str().find("not on the system blacklist; nothing changed"), std::string::npos) << Out.str();
    EXPECT_EQ(Policy().SystemBlacklist, Texts { "//bücher.example/" });
    // Two additions and one removal; the duplicate and the address that was not listed leave no
    // entry.
    EXPECT_EQ(Records, (Texts { "blacklist-changed:", "blacklist-changed:", "blacklist-changed:" }));
    EXPECT_TRUE(SystemctlCalls.empty());
}

TEST_F(LockCommandTest, ForceSetsAndFreesOneSetting)
{
    const std::string key = FirstKey();
    EXPECT_EQ(Run({ "force", key, "no" }), LockExitOk);
    EXPECT_EQ(Policy().ForcedValue(key), std::optional<bool>(false));
    EXPECT_EQ(Run({ "force", key, "yes" }), LockExitOk);
    EXPECT_EQ(Policy().ForcedValue(key), std::optional<bool>(true));
    // free takes the key out of the policy altogether, which is different from forcing no:
    // ForcedValue then gives nothing and not false.
    EXPECT_EQ(Run({ "force", key, "free" }), LockExitOk);
    EXPECT_EQ(Policy().ForcedValue(key), std::nullopt);
    EXPECT_EQ(Records.size(), 3U);

    // A key forced before the first account is protected is kept as it is.
    EXPECT_EQ(Run({ "force", key, "no" }), LockExitOk);
    EXPECT_EQ(Run({ "protect", "anna" }), LockExitOk);
    EXPECT_EQ(Policy().Forced, (std::vector<std::pair<std::string, bool>> { { key, false } }));
}

TEST_F(LockCommandTest, DamagedPolicyIsReplacedOnlyByProtectOrRelease)
{
    ASSERT_EQ(Run({ "protect", "anna" }), LockExitOk);
    ASSERT_EQ(Run({ "block", "//example.org/" }), LockExitOk);
    const std::string file = Hooks.Folder + "/" + LockPolicyFileName;
    // Write access for others is what makes the policy count as damaged; the content stays as it
    // was.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(Policy().State, LockPolicyState::Damaged);

    EXPECT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_NE(Out.str().find("DAMAGED"), std::string::npos) << Out.str();
    EXPECT_EQ(Out.str().find("Problems: none"), std::string::npos) << Out.str();

    // Both commands fail and leave the file damaged, while protect further down rewrites it from
    // what could be read.
    EXPECT_EQ(Run({ "block", "//example.net/" }), LockExitFailed);
    EXPECT_EQ(Run({ "force", FirstKey(), "no" }), LockExitFailed);
    EXPECT_NE(Err.str().find("nothing changed"), std::string::npos) << Err.str();
    EXPECT_EQ(Policy().State, LockPolicyState::Damaged);

    EXPECT_EQ(Run({ "protect", "ben" }), LockExitOk);
    EXPECT_NE(Err.str().find("writing a clean policy from what could be read"), std::string::npos) << Err.str();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so none of those three may be set either: 0666 has become 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644U);
    const LockPolicy clean = Policy();
    EXPECT_EQ(clean.State, LockPolicyState::Read);
    EXPECT_TRUE(clean.Problems.empty());
    EXPECT_TRUE(std::find(clean.Accounts.begin(), clean.Accounts.end(), "ben") != clean.Accounts.end());
}

TEST_F(LockCommandTest, StatusShowsPolicyGuardAndRecord)
{
    ASSERT_EQ(Run({ "protect", "anna" }), LockExitOk);
    ASSERT_EQ(Run({ "block", "//example.org/" }), LockExitOk);
    EXPECT_EQ(Run({ "status" }), LockExitOk);
    const std::string text = Out.str();
    for (const std::string& part : { std::string("Protected accounts: anna\n"),
             "Forced settings: " + FirstKey() + "=Yes",
             std::string("System blacklist: 1 address ("),
             std::string("Guard: kelda-guard.service is active\n"),
             std::string("Problems: none\n"),
             std::string("journalctl -t kelda-lock"),
             std::string("2026-12-01 10:00:00  protected  anna  Protected anna (by mum).  [sent by root]\n") })
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;

    // A hook that returns false means the journal could not be read: the status says so and still
    // ends with LockExitOk.
    Hooks.RecentEvents = [](std::size_t, std::vector<LockRecordEntry>&, const EntryFilter&) { return false; };
    EXPECT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_NE(Out.str().find("Record: cannot be read here"), std::string::npos) << Out.str();
}

TEST_F(LockCommandTest, StatusShowsTheNetworkLayerOnlyWhenItIsOn)
{
    NetworkSwitchHooks network;
    network.SystemdRuns = true;
    network.Systemctl = Hooks.Systemctl;
    network.FindAccount = Hooks.FindAccount;
    network.Nft = [](const std::string&, std::string&) { return true; };
    // Read by reference at each status, so the test can let the resolver fall silent later on.
    bool answers = true;
    network.ResolverAnswers = [&answers](int) { return answers; };
    // The resolver's folders and the program's own, with the shipped list, beside the test's policy.
    const std::string root = fs::path(Hooks.Folder).parent_path().string();
    network.RunFolder = root + "/run";
    network.CacheFolder = root + "/cache";
    const std::string program = root + "/program/";
    fs::create_directories(program);
    std::ofstream(program + "blacklst.txt") << "//c.example/\n";
    std::size_t hosts = 0;
    bool written = false;
    // PrepareResolverList fills hosts and written, so the test can compare the printed number and
    // see that the list was made.
    network.PrepareList = [&](std::string& error) {
        return PrepareResolverList(network.CacheFolder, program, hosts, written, error, Hooks.Folder);
    };
    const std::string browsers = ::testing::TempDir() + "kelda_status_browsers_" + std::to_string(::getpid());
    network.Browsers = { browsers + "/chromium/managed", browsers + "/firefox", Hooks.Folder + "/browser-policies" };
    Hooks.Network
        = [&network](const LockPolicy& policy, bool wasActive, bool listChanged, std::ostream& out, std::ostream& err) {
              return SwitchNetworkLayer(policy, wasActive, listChanged, network, out, err);
          };
    Hooks.NetworkState = [&](const LockPolicy& policy) { return NetworkLayerState(policy, network, Journal); };
    // Seven refused lookups in the record: the status shows the last five.
    for (int minute = 1; minute <= 7; ++minute)
        Journal.push_back({ "2026-12-01 10:0" + std::to_string(minute) + ":00",
            lock_event::DnsBlocked,
            "anna",
            "host" + std::to_string(minute) + ".example",
            "0",
            "/opt/kelda/kelda-guard" });

    ASSERT_EQ(Run({ "protect", "anna" }), LockExitOk);
    ASSERT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_EQ(Out.str().find("Network layer"), std::string::npos) << "off: no word of it\n" << Out.str();

    for (const char* address : { "//a.example/", "//www.a.example/", "//b.example/" })
        ASSERT_EQ(Run({ "block", address }), LockExitOk) << Err.str();
    // Switching on writes the resolver's list before the resolver starts.
    ASSERT_EQ(Run({ "network", "on" }), LockExitOk) << Err.str();
    ASSERT_TRUE(written);
    ASSERT_EQ(Run({ "status" }), LockExitOk);
    std::string text = Out.str();
    for (const std::string& part : { std::string("Network layer: on\n"),
             "Resolver: answers on port " + std::to_string(ResolverPort) + " of the loopback addresses\n",
             "Hosts refused: " + std::to_string(hosts) + "\n",
             std::string("Blocked lookups, last 5:\n"),
             std::string("  2026-12-01 10:03:00  anna  host3.example\n"),
             std::string("  2026-12-01 10:07:00  anna  host7.example\n") })
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    // Refused lookups may also stand among the entries of the record, so host2 is looked for
    // between these two headings alone. Five of seven leave host3 to host7.
    const std::size_t blocked = text.find("Blocked lookups");
    const std::string lookups = text.substr(blocked, text.find("Problems:") - blocked);
    EXPECT_EQ(lookups.find("host2.example"), std::string::npos) << lookups;
    EXPECT_EQ(hosts, 3 + ResolverHosts({}).size()) << "a, b and c with the built-in ones, www.a below a";

    EXPECT_EQ(text.find("Browser policy:"), std::string::npos) << text;
    // Another administrator's Chromium file that Chromium follows before the layer's is named.
    std::ofstream(network.Browsers.ChromiumManaged + "/zzz-school.json") << R"({ "DnsOverHttpsMode": "secure" })";
    // zzz-school.json sorts after the layer's file and sets another mode, the two conditions for
    // being named.
    ASSERT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_NE(Out.str().find("Browser policy: " + network.Browsers.ChromiumManaged
                  + "/zzz-school.json sets Chromium's DnsOverHttpsMode and comes after the layer's policy file"),
        std::string::npos)
        << Out.str();
    fs::remove(network.Browsers.ChromiumManaged + "/zzz-school.json");

    answers = false;
    ASSERT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_NE(Out.str().find("Resolver: does NOT answer on port " + std::to_string(ResolverPort)
                  + " of the loopback addresses (journalctl -u kelda-resolver.service)\n"),
        std::string::npos)
        << Out.str();

    ASSERT_EQ(Run({ "network", "off" }), LockExitOk) << Err.str();
    ASSERT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_EQ(Out.str().find("Network layer"), std::string::npos) << Out.str();
    EXPECT_FALSE(fs::exists(network.CacheFolder)) << "off leaves no list behind";
}

TEST_F(LockCommandTest, ResolverListIsWrittenAnewOnlyWhenAListChanged)
{
    const std::string root = fs::path(Hooks.Folder).parent_path().string();
    const std::string cache = root + "/cache";
    const std::string program = root + "/program/";
    fs::create_directories(program);
    std::ofstream(program + "blacklst.txt") << "//shipped.example/\n";
    // The resolver's program file counts as a source beside the two lists, which the last change
    // in this test shows.
    std::ofstream(program + "kelda-resolver") << "program";
    ASSERT_EQ(Run({ "protect", "anna" }), LockExitOk);
    ASSERT_EQ(Run({ "block", "//aaaa.example/" }), LockExitOk);
    const std::string blacklist = Hooks.Folder + "/" + LockBlacklistFileName;

    std::size_t hosts = 0;
    bool written = false;
    std::string error;
    const auto prepare = [&] { return PrepareResolverList(cache, program, hosts, written, error, Hooks.Folder); };
    ASSERT_TRUE(prepare()) << error;
    EXPECT_TRUE(written);
    const std::size_t first = hosts;
    // One address from the policy and one from the shipped list, on top of the hosts ResolverHosts
    // gives for an empty list.
    EXPECT_EQ(first, 2 + ResolverHosts({}).size());
    EXPECT_EQ(ResolverHostCount(cache), first);

    // Nothing changed: the list stays, the lists are not read.
    ASSERT_TRUE(prepare()) << error;
    EXPECT_FALSE(written);
    EXPECT_EQ(hosts, first);

    // Each source changed in its own way: in place with the same size, replaced, a new program.
    const auto changed = [&](const char* what) {
        // Runs the step again after a change, expects a newly written list and returns its text,
        // so the caller can look for the new host.
        EXPECT_TRUE(prepare()) << error;
        EXPECT_TRUE(written) << what;
        std::ifstream list(cache + "/" + ResolverHostsName);
        const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
        return text;
    };
    {
        // Opened for reading and writing without truncation: four letters are overwritten in the
        // same file, so neither its size nor its name changes.
        std::fstream file(blacklist, std::ios::in | std::ios::out | std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("aaaa");
        ASSERT_NE(at, std::string::npos) << text;
        // A file stream needs a seek between reading and writing, and this one also goes back from
        // the end to the four letters.
        file.seekp(static_cast<std::streamoff>(at));
        file << "bbbb";
    }
    EXPECT_NE(changed("blacklist rewritten in place").find("/bbbb.example/"), std::string::npos);
    // Written beside the old file and then renamed over it, so the path leads to another file and
    // not to a changed one.
    std::ofstream(program + "blacklst.txt.new") << "//other.example/\n";
    fs::rename(program + "blacklst.txt.new", program + "blacklst.txt");
    EXPECT_NE(changed("shipped list replaced").find("/other.example/"), std::string::npos);
    std::ofstream(program + "kelda-resolver", std::ios::app) << " 2";
    (void)changed("new program");

    // A list in a folder others may write is not taken.
    fs::permissions(cache, fs::perms::others_write, fs::perm_options::add);
    // The call fails over the folder's permissions, although no source changed since the last
    // list.
    EXPECT_FALSE(prepare());
    EXPECT_NE(error.find("alone"), std::string::npos) << error;
}

TEST_F(LockCommandTest, StatusShowsOnlyTheLocksOwnEntriesAndCountsTheOthers)
{
    ASSERT_EQ(Run({ "protect", "anna" }), LockExitOk);
    // The minute doubles as the entry's number: it is in the time, padded to two digits, and in
    // the message, where the checks look for it.
    const auto entry = [](int minute, const char* event, const char* uid, const char* exe) {
        const std::string time
            = "2026-12-01 10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00";
        return LockRecordEntry {
            time, event, "anna", std::string(event) + " at minute " + std::to_string(minute), uid, exe
        };
    };
    // Three real entries, then a flood of 26 forged ones from every angle the child has.
    Journal = { entry(1, "blocked", "1000", "/opt/kelda/fenraw32"),
        entry(2, "blocker-missing", "0", "/opt/kelda/kelda-guard"),
        entry(3, "blocker-started", "0", "/opt/kelda/kelda-guard (deleted)") };
    // The third real entry above ends in (deleted), which Linux adds to the path of a running
    // program whose file was removed; it still counts as the guard's.
    const std::pair<const char*, const char*> forgers[] = {
        { "1000", "/usr/bin/systemd-cat" }, // systemd-cat -t kelda-lock
        { "1000", "/usr/bin/python3" }, // a native entry with KELDA_EVENT=blocked
        { "1001", "/opt/kelda/fenraw32" }, // the blocker run by an account that is not protected
        { "1000", "/opt/kelda/kelda-guard" }, // the guard's file run by the child
        { "0", "/usr/bin/logger" }, // root's, but not the lock's program
        { "1000", "/home/anna/opt/kelda/fenraw32" }, // a copy of the blocker elsewhere
        { "", "" }, // no journal fields at all
    };
    // Goes round the seven senders for minutes 10 to 35, so the newest entry, i = 25, gets sender
    // 25 % 7 = 4, root's logger, and is the one looked for below.
    for (int i = 0; i < 26; ++i) {
        const auto& [uid, exe] = forgers[i % std::size(forgers)];
        Journal.push_back(entry(10 + i, "blocked", uid, exe));
    }
    std::size_t wanted = 0;
    // count is kept to compare it with 20, and counts is the command's own test of an entry, tried
    // here on the whole Journal.
    Hooks.RecentEvents = [&](std::size_t count, std::vector<LockRecordEntry>& entries, const EntryFilter& counts) {
        wanted = count;
        entries = Journal;
        // The reader keeps reading back until enough genuine ones were found.
        EXPECT_EQ(std::count_if(Journal.begin(), Journal.end(), counts), 3);
        return true;
    };
    EXPECT_EQ(Run({ "status" }), LockExitOk);
    const std::string text = Out.str();
    EXPECT_EQ(wanted, 20U);
    const std::size_t apart = text.find("Not from the lock: 26 entries");
    ASSERT_NE(apart, std::string::npos) << text;
    for (int minute = 1; minute <= 3; ++minute) {
        // The two blanks behind the number keep minute 1 from matching 10 to 19. A missing entry
        // gives npos, the largest value, and fails the comparison too.
        const std::size_t at = text.find(" at minute " + std::to_string(minute) + "  ");
        EXPECT_LT(at, apart) << minute << " in\n" << text;
    }
    // The last five forged ones, marked, each with the program that sent it; none among the lock's own.
    for (int minute = 10; minute < 36; ++minute) {
        const std::size_t at = text.find(" at minute " + std::to_string(minute) + "  ");
        // The 26 entries run to minute 35, so the last five start at 31; the 21 before them are
        // counted but not printed.
        if (minute < 31)
            EXPECT_EQ(at, std::string::npos) << minute;
        else
            EXPECT_GT(at, apart) << minute;
    }
    EXPECT_NE(text.find("! 2026-12-01 10:35:00  blocked  anna  blocked at minute 35  [sent by "), std::string::npos)
        << text;
    EXPECT_NE(text.find(" with /usr/bin/logger]\n"), std::string::npos) << text;

    // A damaged policy protects every account but root, so the blocker run by any of them counts.
    Journal = { entry(1, "blocked", "1001", "/opt/kelda/fenraw32") };
    Hooks.RecentEvents = [&](std::size_t, std::vector<LockRecordEntry>& entries, const EntryFilter&) {
        entries = Journal;
        return true;
    };
    EXPECT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_NE(Out.str().find("Not from the lock: 1 entry"), std::string::npos) << Out.str();
    // Up to here uid 1001 did not count, as anna alone is protected. The new mode makes the policy
    // damaged, and the same entry then counts.
    ASSERT_EQ(::chmod((Hooks.Folder + "/" + LockPolicyFileName).c_str(), 0666), 0);
    EXPECT_EQ(Run({ "status" }), LockExitOk);
    EXPECT_EQ(Out.str().find("Not from the lock"), std::string::npos) << Out.str();
}

} // namespace
