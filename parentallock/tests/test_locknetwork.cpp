/*
 * Checks the step from blacklist entries to blocked names and firewall rules, one stage at a time.
 * Entries are first reduced to host names, then several lists are merged into one ordered set,
 * which is written out as resolver configuration text. The later tests put a question to a live
 * UDP socket on loopback, compare and dry-run the nft ruleset, and walk a policy through the
 * states that switch the layer on or off. Most checks work on returned text alone; only the nft
 * dry run needs root, and it is skipped otherwise.
 */
#include "parentallock/locknetwork.h"
#include "parentallock/locknetworkapply.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct HostCase
{
    // The raw entry as a list line may hold it, so surrounding spaces and a trailing carriage
    // return can still be attached.
    const char* Entry;
    const char* Host; ///< nullptr: no host (left to the blocker)
};

TEST(LockNetworkHosts, TakesOnlyEntriesThatNameAWholeHost)
{
    const HostCase cases[] = {
        { "//example.com/", "example.com" },
        { ".example.com/", "example.com" },
        { "//www.Example.COM/", "www.example.com" },
        { "example.com", "example.com" },
        { "  //example.com/\r", "example.com" },
        { "http://example.com/", "example.com" },
        { "HTTPS://example.com", "example.com" },
        { "//example.com./", "example.com" },
        { "//under_score.example/", "under_score.example" },
        // International names in punycode, whatever their letter case.
        { "//bücher.example/", "xn--bcher-kva.example" },
        { ".BÜCHER.example/", "xn--bcher-kva.example" },
        { "//пример.рф/", "xn--e1afmkfd.xn--p1ai" },
        // Paths, ports, queries: matched in the address by the blocker only.
        { "//example.com/videos/", nullptr },
        { ".example.com/x", nullptr },
        { "example.com/path", nullptr },
        { "//example.com:8080/", nullptr },
        { "//user@example.com/", nullptr },
        // Fragments and addresses that are no host name.
        { "porn", nullptr },
        { "//localhost/", nullptr },
        { "//192.168.1.10/", nullptr },
        { "//[2001:db8::1]/", nullptr },
        { "//*.example.com/", nullptr },
        { "//-bad.example/", nullptr },
        { "//a..b/", nullptr },
        { "", nullptr },
        { "//", nullptr },
        { "./", nullptr },
        { "//x\xff.example/", nullptr },
    };
    for (const HostCase& c : cases) {
        const std::optional<std::string> host = HostOfBlacklistEntry(c.Entry);
        if (c.Host == nullptr)
            EXPECT_FALSE(host.has_value()) << c.Entry << " gave " << host.value_or("");
        else
            EXPECT_EQ(host.value_or("(none)"), c.Host) << c.Entry;
    }
    // A DNS label may have at most 63 bytes, so the pair sits on either side of that limit.
    EXPECT_FALSE(HostOfBlacklistEntry("//" + std::string(64, 'a') + ".example/"));
    EXPECT_TRUE(HostOfBlacklistEntry("//" + std::string(63, 'a') + ".example/"));
}

TEST(LockNetworkHosts, ListsEachHostOnceWithoutThoseBelowAListedOne)
{
    // Three spellings lead to example.com and one host lies below it, so a single name must
    // remain. For example.org the entry with a path gives no host; the plain entry does, and it
    // then also covers deep.sub.example.org.
    const std::vector<std::string> system = { "//Example.com/",
        ".example.com/",
        "//www.example.com/",
        "//deep.sub.example.org/",
        ".example.org/videos/",
        "//example.org/",
        "//other.example/page/" };
    const std::vector<std::string> shipped
        = { "//shipped.example/\r", ".shipped.example/", "//dns.google/", "//longname-b.example/", "//longname-a.example/" };
    const std::vector<std::string> hosts = ResolverHosts({ &system, &shipped });

    // DohCanaryHost stands in neither list, so finding it shows that the function adds names of
    // its own. dns.google is listed here, and must still appear once if the built-in names hold it
    // too.
    for (const char* host : { "example.com", "example.org", "shipped.example", "dns.google", DohCanaryHost })
        EXPECT_EQ(std::count(hosts.begin(), hosts.end(), host), 1) << host;
    // The first two are covered by a listed parent. other.example is absent for another reason:
    // its only entry has a path, and blocking the whole host would go further than the list asks.
    for (const char* host : { "www.example.com", "deep.sub.example.org", "other.example" })
        EXPECT_EQ(std::count(hosts.begin(), hosts.end(), host), 0) << host;
    EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()).size(), hosts.size()) << "each host once";
    // In the resolver's own order (longest first, then by characters), which it then need not sort again;
    // the two long names differ only after their first eight characters.
    EXPECT_TRUE(std::is_sorted(hosts.begin(), hosts.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    }));
    // Every known DNS-over-HTTPS host is refused even with empty lists: it or a domain above it is there.
    const std::vector<std::string> empty;
    const std::vector<std::string> doh = ResolverHosts({ &empty });
    for (const std::string_view host : DohHosts()) {
        std::string name(host);
        bool found = false;
        // Tries the full name first, then cuts one leading label per round: a.b.example is looked
        // up as a.b.example, b.example and example. A listed parent is enough because the merge
        // drops hosts below it.
        for (std::size_t dot = 0; dot != std::string::npos && !found; dot = name.find('.', dot + 1)) {
            const std::string parent = dot == 0 ? name : name.substr(dot + 1);
            found = std::find(doh.begin(), doh.end(), parent) != doh.end();
        }
        EXPECT_TRUE(found) << host;
    }
}

/// How many hosts the resolver's "server=/A/B/" lines name.
std::size_t HostsInText(std::string_view text)
{
    std::size_t count = 0;
    ForEachLine(text, [&count](std::string_view line) {
        // The first eight characters are the prefix with its opening slash, and after it each host
        // is closed by one slash. For "server=/a.example/b.example/" two slashes remain, so two
        // hosts are counted.
        if (line.substr(0, 8) == "server=/" && line.size() > 8)
            count += static_cast<std::size_t>(std::count(line.begin() + 8, line.end(), '/'));
    });
    return count;
}

TEST(LockNetworkResolver, RefusesTheListedHostsAndListensOnLoopbackOnly)
{
    EXPECT_EQ(ResolverHostsText({ "a.example", "xn--bcher-kva.example" }), "server=/a.example/xn--bcher-kva.example/\n");
    EXPECT_EQ(ResolverHostsText(std::vector<std::string>()), "");
    // A long list goes on lines of several hosts, none longer than the resolver reads in one piece.
    std::vector<std::string> many;
    // The names are 50 to 52 characters long, so 300 of them with their slashes make roughly
    // 15,800 characters, enough to force many line breaks.
    for (int index = 0; index < 300; ++index)
        many.push_back("host" + std::to_string(index) + ".with-a-rather-long-name-for-its-line.example");
    const std::string text = ResolverHostsText(many);
    std::size_t lines = 0;
    // The walk relies on a newline after every line, the last included: npos plus one is 0, which
    // would lead back to the beginning.
    for (std::size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
        const std::string line = text.substr(start, text.find('\n', start) - start);
        EXPECT_LE(line.size(), ResolverLineLength) << line;
        EXPECT_EQ(line.rfind("server=/", 0), 0u) << line;
        EXPECT_EQ(line.back(), '/') << line;
        ++lines;
    }
    EXPECT_GT(lines, 10u);
    // The slashes on both sides make this a whole-name match, so host1 is not found inside host10
    // and a name split across two lines would fail.
    for (const std::string& host : many)
        EXPECT_NE(text.find("/" + host + "/"), std::string::npos) << host;
    EXPECT_EQ(HostsInText(text), many.size());

    // Straight from the list files' text (CRLF or LF), with the count of what was written.
    std::size_t count = 0;
    const std::string fromText = ResolverHostsText(
        { "//Listed.example/\r\n.listed.example/\r\nwww.listed.example\r\nhttp://x.example/page\n", "other.example" }, count);
    EXPECT_EQ(count, HostsInText(fromText));
    // The two texts add just listed.example and other.example; the rest of the count is what the
    // function yields with no lists at all.
    EXPECT_EQ(count, 2 + ResolverHosts({}).size());
    for (const char* host : { "/listed.example/", "/other.example/" })
        EXPECT_NE(fromText.find(host), std::string::npos) << host;
    for (const char* host : { "www.listed", "x.example" })
        EXPECT_EQ(fromText.find(host), std::string::npos) << host;
    const std::string config = ResolverConfigText("/run/x", "/var/cache/x/blocked.conf", "/etc/resolv.conf");
    // Searching with a newline on both sides demands a complete line, so a longer option that
    // merely contains the text does not pass. It also means that none of these options may be the
    // very first line.
    for (const std::string& line : { "port=" + std::to_string(ResolverPort),
             std::string("interface=lo"),
             std::string("bind-interfaces"),
             std::string("no-hosts"),
             std::string("resolv-file=/etc/resolv.conf"),
             std::string("servers-file=/var/cache/x/blocked.conf"),
             std::string("log-facility=/run/x/queries.log") })
        EXPECT_NE(config.find("\n" + line + "\n"), std::string::npos) << line;
}

/// Runs nft's own check (no change) on @p script in a network namespace of its own.
int NftCheck(const std::string& script)
{
    const std::string path = ::testing::TempDir() + "kelda_nft_check.nft";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before nft reads it.
    std::ofstream(path) << script;
    // The fresh namespace holds no tables, so the verdict does not depend on rules already loaded
    // on the machine.
    const std::string command = "unshare --net nft -c -f " + path + " 2>&1";
    const int status = std::system(command.c_str());
    std::remove(path.c_str());
    return status;
}

TEST(LockNetworkResolver, AskingWaitsForAResolverStillStarting)
{
    // A free port on the loopback address, where a resolver begins to listen only after 400 ms.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port is still 0 here, so the kernel picks a free one; getsockname then writes it back
    // into address. Once the probe is closed, nobody listens there.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    const int port = ntohs(address.sin_port);
    // The address is captured by copy with the chosen port in it, so the helper binds the very
    // port that is asked below. Datagrams sent before that bind are lost, so a single early
    // question would never be answered.
    std::thread late([address] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            unsigned char query[512];
            sockaddr_in from = {};
            socklen_t fromSize = sizeof(from);
            const ssize_t got
                = ::recvfrom(fd, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            // Twelve bytes is the length of a DNS header; anything shorter could not be a query.
            if (got >= 12) {
                // Sets the response bit. The ID and the question go back unchanged, so the reply
                // matches what was asked.
                query[2] |= 0x80;
                query[3] = 0x83; // an answer: NXDOMAIN
                (void)::sendto(fd, query, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
            }
        }
        ::close(fd);
    });
    // The expected 3 is the response code, the low four bits of the 0x83 written above. The 3000
    // ms allowance leaves ample room after the 400 ms delay.
    EXPECT_EQ(AskResolver(DohCanaryHost, 3000, port), 3);
    // Once joined, the helper has closed its socket, so the next question truly finds the port
    // empty.
    late.join();
    // Nobody there at all: no answer once the time is up.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(AskResolver(DohCanaryHost, 300, port), -1);
    // A closed loopback port can report an error at once, and that must not end the wait early.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
}

TEST(LockNetworkRules, AreAcceptedByNftForAccountsAndForEveryHuman)
{
    // 70000 lies above the 1000-59999 range used for a damaged policy, so it shows that accounts
    // given by number are taken as they are.
    const std::string rules = NetworkRulesetText({ 1001, 70000 }, false);
    for (const char* piece : { "table inet kelda {",
             "elements = { 1001, 70000 }",
             "udp dport 53 redirect to :5391",
             "tcp dport 53 redirect to :5391",
             "tcp dport 853 reject",
             "udp dport 853 reject",
             "ip daddr @doh4 tcp dport 443 reject",
             "ip6 daddr @doh6 tcp dport 443 reject",
             "meta skuid 70000 ip daddr 127.0.0.1",
             "snat ip to 127.81.17.112" })
        EXPECT_NE(rules.find(piece), std::string::npos) << piece;
    EXPECT_EQ(rules.rfind(NetworkRemovalText(), 0), 0U) << "the old table goes in the same transaction";
    // With the flag set and no accounts named, the rules must cover the whole range of human user
    // numbers instead of nobody.
    const std::string damaged = NetworkRulesetText({}, true);
    EXPECT_NE(damaged.find("elements = { 1000-59999 }"), std::string::npos);
    EXPECT_EQ(damaged.find("snat"), std::string::npos);

    // The text checks above have already run by now; only the dry runs are skipped. The second
    // command also tries whether a network namespace can be created at all.
    if (::geteuid() != 0 || std::system("command -v nft >/dev/null && unshare --net true 2>/dev/null") != 0)
        GTEST_SKIP() << "checking the rules with nft needs root and nft";
    EXPECT_EQ(NftCheck(rules), 0) << rules;
    EXPECT_EQ(NftCheck(damaged), 0) << damaged;
    // An empty account list must still give a script that nft can parse.
    EXPECT_EQ(NftCheck(NetworkRulesetText({}, false)), 0);
    // In the empty namespace there is no table to remove, so the removal text has to be accepted
    // in that case too.
    EXPECT_EQ(NftCheck(NetworkRemovalText()), 0);
}

TEST(LockNetworkRules, AreInForceOnlyWhenOnForSomeoneOrDamaged)
{
    // One policy object is changed step by step, so each expectation builds on the fields set
    // before it.
    LockPolicy policy;
    policy.State = LockPolicyState::Read;
    EXPECT_FALSE(NetworkLayerActive(policy));
    policy.Network = true;
    EXPECT_FALSE(NetworkLayerActive(policy)) << "nobody protected";
    policy.Accounts = { "anna" };
    EXPECT_TRUE(NetworkLayerActive(policy));
    policy.Network = false;
    EXPECT_FALSE(NetworkLayerActive(policy));
    // Network is still false from the step above, yet the layer counts as active: a damaged policy
    // overrides the switch, so spoiling the policy does not turn the blocking off.
    policy.State = LockPolicyState::Damaged;
    EXPECT_TRUE(NetworkLayerActive(policy));
}

} // namespace
