#pragma once

// Pictures a parent has judged harmless. The scanners still judge them, but a suspicious
// verdict on a marked picture is passed over: no report row, no log line, not counted as
// suspicious. A mark names the picture's content (its SHA-256), not its name, so a copy under
// another name or in another folder stays harmless and an edited picture does not.
//
// The marks live in one text file per user, harmless.txt in the user's data folder
// ($XDG_DATA_HOME/kelda/, else ~/.local/share/kelda/):
//
//   # Kelda harmless pictures: SHA-256 of the content, a tab, the name when it was marked
//   3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b<TAB>/home/anna/Pictures/beach.jpg
//
// Lines starting with "#", empty lines and lines that are not of this form are ignored; the
// name is only shown in the settings window's list.

#include <string>
#include <vector>

struct HarmlessMark
{
    std::string Digest; ///< 64 lower-case hexadecimal digits
    std::string Name; ///< the picture's path when it was marked
};

/// @return the harmless marks file of this user; empty when no home is known.
std::string HarmlessMarksPath();

/// @return the SHA-256 of the file @p path in lower-case hexadecimal; empty when it cannot be read.
std::string FileContentDigest(const std::string& path);

/// @return the SHA-256 of @p size bytes at @p data in lower-case hexadecimal.
std::string ContentDigest(const void* data, size_t size);

class HarmlessMarks
{
public:
    /// Reads @p path; a missing file gives no marks. @return false when it exists but cannot be read.
    bool Load(const std::string& path);
    /// Writes the marks to @p path (its folder made when missing), replacing it as a whole.
    /// @return an empty text on success, else the reason for the user.
    std::string Save(const std::string& path) const;

    bool Empty() const { return m_marks.empty(); }
    bool Contains(const std::string& digest) const;
    /// Adds a mark; one for a digest already marked is not added twice. @return true when added.
    bool Add(const std::string& digest, const std::string& name);
    /// @return true when a mark was removed.
    bool Remove(const std::string& digest);
    const std::vector<HarmlessMark>& Marks() const { return m_marks; }

private:
    std::vector<HarmlessMark> m_marks;
};

/**
 * What a scanner needs while scanning: the marks read once at its start, whether marked
 * pictures are passed over (off with /HARMLESS-), and how many were passed over.
 */
class HarmlessFilter
{
public:
    /// Reads the user's marks when @p passOver; with no marks the filter never reads a picture.
    void Start(bool passOver);
    /// @return true when the suspicious picture @p path is marked harmless and is to be passed over.
    bool PassOver(const std::string& path);
    size_t PassedOver() const { return m_passedOver; }

private:
    HarmlessMarks m_marks;
    bool m_active = false;
    size_t m_passedOver = 0;
};
