/*
 * Keeps the list of pictures marked harmless and recognises them by the SHA-256 of their bytes.
 * HarmlessFilter::Start loads the user's marks before a scan; PassOver then hashes a suspicious
 * picture and looks its digest up in that list. HarmlessMarks accepts a digest only in the
 * lower-case form that Sha256 writes, whether it comes from the file or from a caller, so plain
 * string comparison is enough.
 */
#include "shared/ShrdLibHarmless.h"

#include "shared/platform/PlatUserFiles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <memory>

namespace {

constexpr size_t kDigestHexLength = 64;
// A marks file of a hundred thousand pictures is some 10 MB; far larger is no marks file.
constexpr std::uintmax_t kMaxMarksFileSize = 64u * 1024 * 1024;
constexpr char kHeader[] = "# Kelda harmless pictures: SHA-256 of the content, a tab, the name when it was marked";

/// SHA-256 (FIPS 180-4), small and self-contained, so the console scanner needs no crypto library.
class Sha256
{
public:
    void Update(const uint8_t* data, size_t size)
    {
        m_length += size;
        while (size > 0) {
            // Fills the block up to 64 bytes before compressing: with 40 bytes waiting and 100
            // arriving, it takes 24, then 64, and leaves 12 for the next call.
            const size_t take = std::min(size, m_block.size() - m_used);
            std::copy_n(data, take, m_block.begin() + static_cast<std::ptrdiff_t>(m_used));
            m_used += take;
            data += take;
            size -= take;
            if (m_used == m_block.size()) {
                compress();
                m_used = 0;
            }
        }
    }

    // Pads the message inside the object's own state, so it may be called once, as the last step;
    // a second call would hash the padding too.
    std::string HexDigest()
    {
        // Read before the padding, because Update adds the padding bytes to m_length as well.
        const uint64_t bits = m_length * 8;
        const uint8_t one = 0x80;
        Update(&one, 1);
        const uint8_t zero = 0;
        // The last 8 bytes of the final block hold the bit count. "abc" gives 3 bytes, the 0x80
        // and 52 zeros, 56 in all; after a message of 60 bytes the zeros first complete this block
        // and then run to 56 in a new one.
        while (m_used != 56)
            Update(&zero, 1);
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<uint8_t>(bits >> shift);
            Update(&byte, 1);
        }
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (const uint32_t word : m_state) {
            for (int shift = 28; shift >= 0; shift -= 4)
                hex += digits[(word >> shift) & 0xF];
        }
        return hex;
    }

private:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress()
    {
        static constexpr uint32_t k[64] = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
            0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
            0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
            0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
            0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
            0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };
        uint32_t w[64];
        for (size_t i = 0; i < 16; ++i) {
            // Words are read high byte first, whatever the machine's own byte order. The casts
            // come before the shifts so that a byte of 0x80 or more does not reach the sign bit of
            // an int.
            w[i] = static_cast<uint32_t>(m_block[i * 4]) << 24 | static_cast<uint32_t>(m_block[i * 4 + 1]) << 16
                | static_cast<uint32_t>(m_block[i * 4 + 2]) << 8 | static_cast<uint32_t>(m_block[i * 4 + 3]);
        }
        for (size_t i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
        for (size_t i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding to the old state, not replacing it, chains this block to those before it; the
        // sums wrap modulo 2^32, as the algorithm needs.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
        m_state[5] += f;
        m_state[6] += g;
        m_state[7] += h;
    }

    std::array<uint32_t, 8> m_state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
        0x1f83d9ab, 0x5be0cd19 };
    std::array<uint8_t, 64> m_block {};
    size_t m_used = 0;
    uint64_t m_length = 0;
};

bool isDigest(const std::string& text)
{
    return text.size() == kDigestHexLength
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string HarmlessMarksPath()
{
    const std::string folder = PlatUserDataFolder();
    // The name is appended without a slash, so the folder must end in one. An empty path is what
    // Load takes as no marks and Save refuses.
    return folder.empty() ? folder : folder + "harmless.txt";
}

std::string ContentDigest(const void* data, size_t size)
{
    Sha256 sha;
    sha.Update(static_cast<const uint8_t*>(data), size);
    return sha.HexDigest();
}

std::string FileContentDigest(const std::string& path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {};
    Sha256 sha;
    std::array<uint8_t, 64 * 1024> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        sha.Update(buffer.data(), got);
    // fread returns 0 at the end and on an error alike; without this test a file read halfway
    // would get the digest of its first part.
    if (std::ferror(file.get()))
        return {};
    return sha.HexDigest();
}

bool HarmlessMarks::Load(const std::string& path)
{
    // Cleared first, so that a failed load leaves no marks rather than the old ones.
    m_marks.clear();
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error))
        return true;
    // On failure file_size returns the largest value and sets error, so it must run before error
    // is tested.
    if (std::filesystem::file_size(path, error) > kMaxMarksFileSize || error)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const size_t tab = line.find('\t');
        // Without a tab, tab is npos and the whole line is taken, so a bare digest counts as a
        // mark with an empty name.
        const std::string digest = line.substr(0, tab);
        if (!isDigest(digest))
            continue;
        Add(digest, tab == std::string::npos ? std::string() : line.substr(tab + 1));
    }
    return true;
}

std::string HarmlessMarks::Save(const std::string& path) const
{
    if (path.empty())
        return "No home folder is known, so the harmless marks cannot be kept.";
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (const std::string problem = PlatMakeUserFolder(folder); !problem.empty())
        return folder + ": " + problem;
    // Written beside it and moved over it, so a crash never leaves half a list.
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << kHeader << '\n';
        for (const HarmlessMark& mark : m_marks) {
            std::string name = mark.Name;
            // A line break in a path would split its entry in two. Tabs may stay, because Load
            // cuts at the first one, right after the digest.
            std::replace(name.begin(), name.end(), '\n', ' ');
            file << mark.Digest << '\t' << name << '\n';
        }
        // Pushes buffered text out now, so that a full disk shows in the stream's state here; the
        // destructor would report nothing.
        file.flush();
        if (!file)
            return "Unable to write to " + temporary;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        return "Unable to write to " + path + ": " + error.message();
    return {};
}

bool HarmlessMarks::Contains(const std::string& digest) const
{
    return std::any_of(m_marks.begin(), m_marks.end(), [&digest](const HarmlessMark& mark) { return mark.Digest == digest; });
}

bool HarmlessMarks::Add(const std::string& digest, const std::string& name)
{
    if (!isDigest(digest) || Contains(digest))
        return false;
    m_marks.push_back({ digest, name });
    return true;
}

bool HarmlessMarks::Remove(const std::string& digest)
{
    const auto gone = std::remove_if(
        m_marks.begin(), m_marks.end(), [&digest](const HarmlessMark& mark) { return mark.Digest == digest; });
    // Compared before the erase, which makes gone invalid.
    const bool removed = gone != m_marks.end();
    m_marks.erase(gone, m_marks.end());
    return removed;
}

void HarmlessFilter::Start(bool passOver)
{
    m_passedOver = 0;
    m_marks = HarmlessMarks();
    // A failed load leaves the list empty, so the filter turns inactive below and PassOver hashes
    // nothing.
    if (passOver)
        (void)m_marks.Load(HarmlessMarksPath());
    m_active = passOver && !m_marks.Empty();
}

bool HarmlessFilter::PassOver(const std::string& path)
{
    if (!m_active)
        return false;
    const std::string digest = FileContentDigest(path);
    // A picture that cannot be read has an empty digest and is not passed over.
    if (digest.empty() || !m_marks.Contains(digest))
        return false;
    ++m_passedOver;
    return true;
}
