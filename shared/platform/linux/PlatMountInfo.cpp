/*
 * Turns the text of mountinfo into one PlatMount per usable line, splitting at blanks first and
 * unescaping afterwards, so an escaped blank in a path cannot break a field apart.
 */
#include "shared/platform/linux/PlatDrivesLinux.h"

#include <sstream>

namespace {

// mountinfo writes blanks, tabs, line breaks and backslashes in paths as \ooo.
std::string Unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A first digit of at most 3 keeps the
            // value within 255, one byte.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::vector<PlatMount> PlatParseMountInfo(const std::string& text)
{
    std::vector<PlatMount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        size_t dash = 6;
        // The number of optional fields varies, so the type is found by the dash: in "25 1 8:2 /
        // /home rw shared:1 - ext4 /dev/sda2 rw" the dash is part 7 and the type part 8.
        while (dash < parts.size() && parts[dash] != "-")
            ++dash;
        if (parts.size() < 6 || dash + 1 >= parts.size())
            continue;
        PlatMount mount;
        mount.device = parts[2];
        mount.root = Unescape(parts[3]);
        mount.mountPoint = Unescape(parts[4]);
        mount.fsType = Unescape(parts[dash + 1]);
        if (mount.mountPoint.empty() || mount.mountPoint[0] != '/')
            continue;
        mounts.push_back(mount);
    }
    return mounts;
}
