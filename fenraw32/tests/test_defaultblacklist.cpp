// SPDX-License-Identifier: GPL-3.0-or-later
// The default blacklist the package ships, as the blocker's own detection reads it:
// listed sites and their subdomains are found, hosts that merely contain a listed
// name are not.

#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32detect.h"
#include "shared/tests/testfiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

BlockerSettings Settings;

namespace {

std::vector<std::string> SourceLines(const std::string& name)
{
    std::istringstream in(ReadTestFile(std::string(BLACKLIST_SOURCE_DIR) + "/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

class DefaultBlacklist : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LoadBlacklistFile(DEFAULT_BLACKLIST));
        WaitForBlacklistBuild();
    }
};

struct AddressCase
{
    const char* Address;
    bool Blocked;
};

} // namespace

TEST_F(DefaultBlacklist, FileIsPlainLowerCaseLinesEndedByCrLf)
{
    const std::string bytes = ReadTestFile(DEFAULT_BLACKLIST);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::size_t lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            ASSERT_EQ(bytes[i + 1], '\n') << "at byte " << i;
            ++lines;
            ++i;
            continue;
        }
        // Printable ASCII without capitals: an entry with a capital letter never matches.
        ASSERT_TRUE(c > ' ' && c < 0x7F && !(c >= 'A' && c <= 'Z')) << "byte " << int(c) << " at " << i;
    }
    EXPECT_EQ(lines, BlacklistEntries().size());
    for (const auto& entry : BlacklistEntries()) {
        const std::string text(entry);
        ASSERT_TRUE(text.rfind("//", 0) == 0 || text[0] == '.') << text;
    }
}

TEST_F(DefaultBlacklist, FindsListedSitesAndTheirSubdomainsOnly)
{
    const AddressCase cases[] = {
        // A listed domain, as browsers show it: with its scheme and at least a "/".
        { "https://sex.com/", true },
        { "http://SEX.com/videos?id=1", true },
        { "https://www.sex.com/", true },
        { "https://a.b.sex.com/x", true },
        // Hosts that merely contain the listed name.
        { "https://essex.com/", false },
        { "https://www.essex.com/", false },
        { "https://sex.com.example.org/", false },
        { "https://www.sussex.com/", false },
        { "https://example.org/sex.com", false },
        { "https://www.dmm.com.au/", false },
        { "https://dmm.com/", true },
        // A host/path entry: that page and the pages below it, on the host and its subdomains.
        { "https://abc.net.au/triplej/programs/the-sunday-hook-up/eating-pussy-cunnilingus-how-to/13299180", true },
        { "https://www.abc.net.au/triplej/programs/the-sunday-hook-up/eating-pussy-cunnilingus-how-to/13299180", true },
        { "https://www.abc.net.au/news/", false },
        { "https://fabc.net.au/triplej/programs/the-sunday-hook-up/eating-pussy-cunnilingus-how-to/13299180", false },
        // The source wrote this path with capitals; the address is lower-cased before the search.
        { "https://adultcontent.quora.com/Older-Woman-I-Fuck", true },
        { "https://www.quora.com/", false },
        // A numeric host: only that address.
        { "http://178.128.25.172/watch?v=1", true },
        { "http://178.128.25.17/watch", false },
    };
    for (const AddressCase& c : cases)
        EXPECT_EQ(MatchBlacklist(c.Address), c.Blocked) << c.Address;
}

TEST_F(DefaultBlacklist, EverySourceDomainIsFoundAndNoLookAlike)
{
    std::vector<std::string> domains = SourceLines("ut1-derived/pi_blocklist_porn_top1m.list");
    const std::vector<std::string> mixed = SourceLines("ut1/mixed_adult/domains");
    domains.insert(domains.end(), mixed.begin(), mixed.end());
    ASSERT_GT(domains.size(), 10000u);
    const std::set<std::string> listed(domains.begin(), domains.end());
    for (const std::string& domain : domains) {
        ASSERT_TRUE(MatchBlacklist("https://" + domain + "/")) << domain;
        ASSERT_TRUE(MatchBlacklist("http://www." + domain + "/page.html")) << domain;
        ASSERT_FALSE(MatchBlacklist("https://" + domain + ".example.org/")) << domain;
        // A longer host that ends in the name is a look-alike unless it is listed
        // itself or is a subdomain of some listed parent of this domain.
        bool parentListed = false;
        for (std::size_t dot = domain.find('.'); dot != std::string::npos; dot = domain.find('.', dot + 1))
            parentListed = parentListed || listed.count(domain.substr(dot + 1)) > 0;
        if (!parentListed && listed.count("zz" + domain) == 0) {
            ASSERT_FALSE(MatchBlacklist("https://zz" + domain + "/")) << domain;
        }
    }
}
