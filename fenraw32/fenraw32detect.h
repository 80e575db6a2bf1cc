#pragma once

// URL detection: the blacklist of address fragments from blacklst.txt and the
// built-in keyword list, each searched for anywhere in a browser's address.
//
// Everything here is called on the user-interface thread. Only the building of
// the blacklist's matcher for a large list runs on a helper thread; its result
// is taken over on the user-interface thread, between two matches.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The 38 built-in lower-case keywords, in their fixed order.
extern const std::vector<std::string> KeywordList;

/**
 * Finds whether any of a set of fragments occurs in a text, in time that grows
 * with the text's length and not with the number of fragments: an Aho-Corasick
 * automaton in flat arrays over the fragments' first bytes, whose last level
 * keeps the rest of each longer fragment in a sorted list. Only whether some
 * fragment occurs is answered, not which one.
 */
class FragmentMatcher
{
public:
    FragmentMatcher();
    /// Empty fragments and fragments holding a capital A-Z are left out: they can
    /// never occur in an address that has been lower-cased.
    explicit FragmentMatcher(const std::vector<std::string>& fragments);

    /// @param lowered a text whose A-Z letters are already lower case.
    [[nodiscard]] bool Matches(std::string_view lowered) const;

    [[nodiscard]] std::size_t NodeCount() const { return m_label.size(); }
    [[nodiscard]] std::size_t MemoryBytes() const;

private:
    [[nodiscard]] uint32_t Child(uint32_t node, unsigned char c) const;
    [[nodiscard]] bool TailMatches(uint32_t node, std::string_view rest) const;

    std::vector<unsigned char> m_label; // byte on the edge into each node
    std::vector<uint32_t> m_firstChild; // children of node n: [m_firstChild[n], m_firstChild[n + 1])
    std::vector<uint32_t> m_fail; // failure link, top bit: some fragment ends here
    uint32_t m_rootChild[256] = {}; // the root's children by byte, 0 for none
    uint32_t m_lastDense = 0; // nodes 1..m_lastDense (the root's children) ...
    std::vector<uint32_t> m_dense; // ... find their children here, 256 per node
    // Nodes from m_tailsFirstNode on sit at the trie's last level; the rests of
    // their fragments are m_tails[m_tailIndex[n - first] .. m_tailIndex[n - first + 1]),
    // each the bytes of m_tailBytes from m_tails[t] to m_tails[t + 1].
    uint32_t m_tailsFirstNode = 0;
    std::vector<uint32_t> m_tailIndex;
    std::vector<uint32_t> m_tails;
    std::string m_tailBytes;
};

/// The address with only A-Z turned to a-z; every other byte stays as it is.
std::string LowerAddress(std::string_view address);

/// True when some blacklist entry occurs in the lower-cased @p address.
bool MatchBlacklist(const std::string& address);
/// True when some keyword occurs in the lower-cased @p address.
bool MatchKeywords(const std::string& address);
/// The same answer as MatchBlacklist by checking every entry in turn; kept as the
/// reference the automaton is measured and tested against.
bool MatchBlacklistLinear(const std::string& address);

struct DetectionResult
{
    bool BlacklistHit = false;
    bool KeywordHit = false;
    [[nodiscard]] bool Detected() const { return BlacklistHit || KeywordHit; }
    /// The technique recorded for a detection: the blacklist wins when both hit.
    [[nodiscard]] bool ByBlacklist() const { return BlacklistHit; }
};

/// Runs the techniques that Settings switches on (blacklist first, then keywords).
DetectionResult DetectAddress(const std::string& address);

/// The current blacklist, in file order. The reference stays valid until the
/// next ReplaceBlacklist or LoadBlacklistFile.
const std::vector<std::string>& BlacklistEntries();

/// The current blacklist, shared: it stays as it is for as long as it is held,
/// whatever replaces the list in use meanwhile.
std::shared_ptr<const std::vector<std::string>> BlacklistSnapshot();

/**
 * Makes @p entries the blacklist; the next match uses them. A large list's
 * automaton is built on a helper thread; until it is ready, matches check the
 * new entries one by one, so no match ever sees a half-built automaton or the
 * old list.
 */
void ReplaceBlacklist(std::vector<std::string> entries);

/// Takes over an automaton the helper thread has finished, if any. Matches do
/// this themselves; the monitor tick calls it too.
void PollBlacklistBuild();
/// True when matches use the automaton built for the current list.
bool BlacklistBuildReady();
/// Waits until the current list's automaton is in use.
void WaitForBlacklistBuild();

/**
 * Splits the bytes of a blacklist file into entries: a line ends at LF or CR LF,
 * any other CR is dropped, a last line without line end is still an entry,
 * Ctrl-Z (26) ends the file, and every other byte, NUL included, belongs to the
 * entry as it stands.
 */
std::vector<std::string> ParseBlacklistText(std::string_view bytes);

/**
 * Reads a blacklist file and makes its entries the blacklist.
 * @return false, leaving the blacklist as it was, when the file cannot be opened
 *         or read.
 */
[[nodiscard]] bool LoadBlacklistFile(const std::string& path);

/**
 * Writes @p entries, each followed by CR LF, to a new file beside @p path, flushes
 * it to disk and then puts it in place of @p path in one step, so the old file
 * stays whole until the new one is complete.
 * @param error receives a one-line reason when saving failed; may be null.
 */
[[nodiscard]] bool SaveBlacklistFile(
    const std::string& path, const std::vector<std::string>& entries, std::string* error);
