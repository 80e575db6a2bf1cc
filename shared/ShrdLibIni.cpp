#include "shared/ShrdLibIni.h"

#include "shared/platform/PlatFiles.h"
#include "shared/platform/PlatProgram.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr size_t MaxValueLength = 2047;

/// One line of the file: where its text starts and ends, and where its line break ends.
struct Line
{
    size_t begin = 0;
    size_t end = 0; // end of the text, before CR LF or LF
    size_t next = 0; // start of the following line
};

enum class LineKind {
    Other,
    Section,
    Key,
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    std::string_view name; // section or key name, trimmed, inside the file's text
    size_t valueBegin = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text, size_t begin, size_t end)
{
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// Where the first line starts: a UTF-8 byte order mark belongs to no name.
size_t FirstLine(const std::string& content)
{
    return content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// The line that starts at @p pos, which is before the end of the text. Lines are found
// one at a time, so reading a file takes no memory beyond its text.
Line LineAt(const std::string& content, size_t pos)
{
    Line line;
    line.begin = pos;
    const size_t lf = content.find('\n', pos);
    if (lf == std::string::npos) {
        line.end = content.size();
        line.next = content.size();
    } else {
        line.end = lf > pos && content[lf - 1] == '\r' ? lf - 1 : lf;
        line.next = lf + 1;
    }
    return line;
}

ParsedLine ParseLine(const std::string& content, const Line& line)
{
    ParsedLine parsed;
    size_t first = line.begin;
    while (first < line.end && IsBlank(content[first]))
        ++first;
    if (first == line.end || content[first] == ';')
        return parsed;
    if (content[first] == '[') {
        const size_t close = content.find(']', first + 1);
        const size_t nameEnd = close == std::string::npos || close > line.end ? line.end : close;
        parsed.kind = LineKind::Section;
        parsed.name = Trim(content, first + 1, nameEnd);
        return parsed;
    }
    const size_t equals = content.find('=', first);
    if (equals == std::string::npos || equals >= line.end)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = Trim(content, first, equals);
    parsed.valueBegin = equals + 1;
    return parsed;
}

std::string ResolveName(const std::string& fileName)
{
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        return fileName;
    const std::string folder = PlatProgramFolder();
    return folder.empty() ? std::string() : folder + fileName;
}

std::string LineBreakOf(const std::string& content)
{
    const size_t lf = content.find('\n');
    if (lf == std::string::npos)
        return "\r\n";
    return lf > 0 && content[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The line break that ends a last line which lacks one. A line that ends in a CR of its own keeps
// it: a plain LF after that CR would read as one CR LF line end and cut the CR off its value.
std::string BreakAfterLastLine(const std::string& content, const std::string& lineBreak)
{
    return !content.empty() && content.back() == '\r' ? std::string("\r\n") : lineBreak;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

bool IniReadText(const std::string& fileName, std::string& content)
{
    return PlatReadFile(ResolveName(fileName), content);
}

bool IniFileExists(const std::string& fileName)
{
    std::error_code error;
    return std::filesystem::exists(fileName, error) && !PlatSpecialFile(fileName);
}

std::string IniReadString(
    const std::string& fileName, const std::string& section, const std::string& key, const std::string& defaultValue)
{
    std::string content;
    if (!IniReadText(fileName, content))
        return defaultValue;
    return IniFindString(content, section, key, defaultValue);
}

std::string IniFindString(
    const std::string& content, const std::string& section, const std::string& key, const std::string& defaultValue)
{
    std::optional<std::string> value = std::move(IniFindStrings(content, section, { key }).front());
    return value ? std::move(*value) : defaultValue;
}

std::vector<std::optional<std::string>> IniFindStrings(
    const std::string& content, const std::string& section, const std::vector<std::string_view>& keys)
{
    std::vector<std::optional<std::string>> values(keys.size());
    // The keys by their lower-case names, so each line of the section costs one search.
    std::vector<std::pair<std::string, size_t>> wanted;
    wanted.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string lower(keys[i]);
        for (char& c : lower)
            c = AsciiLower(c);
        wanted.emplace_back(std::move(lower), i);
    }
    std::sort(wanted.begin(), wanted.end());
    std::string name;
    size_t missing = keys.size();
    bool inSection = false;
    for (size_t pos = FirstLine(content); pos < content.size() && missing > 0;) {
        const Line line = LineAt(content, pos);
        pos = line.next;
        const ParsedLine parsed = ParseLine(content, line);
        if (parsed.kind == LineKind::Section) {
            inSection = SameName(parsed.name, section);
            continue;
        }
        if (!inSection || parsed.kind != LineKind::Key)
            continue;
        name.assign(parsed.name);
        for (char& c : name)
            c = AsciiLower(c);
        auto match = std::lower_bound(wanted.begin(), wanted.end(), std::pair<std::string, size_t>(name, 0));
        for (; match != wanted.end() && match->first == name; ++match) {
            // The first line with the key gives its value.
            if (values[match->second])
                continue;
            std::string_view value = Trim(content, parsed.valueBegin, line.end);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            values[match->second].emplace(value.substr(0, MaxValueLength));
            --missing;
        }
    }
    return values;
}

bool IniWriteString(
    const std::string& fileName, const std::string& section, const std::string& key, const std::string& value)
{
    // Names and values that would read back as other lines are refused rather than written.
    if (section.empty() || section.find(']') != std::string::npos || HasLineBreak(section))
        return false;
    if (key.empty() || key.find('=') != std::string::npos || key[0] == ';' || key[0] == '[' || HasLineBreak(key))
        return false;
    if (HasLineBreak(value))
        return false;

    const std::string path = ResolveName(fileName);
    if (path.empty())
        return false;
    std::string content;
    // A file that exists but cannot be read is never replaced: its keys would be lost.
    if (!PlatReadFile(path, content) && PlatFileSize(path) != -1)
        return false;

    const std::string lineBreak = LineBreakOf(content);
    const std::string newLine = key + "=" + value;
    bool inSection = false;
    bool sectionFound = false;
    size_t insertAt = 0; // where a new key of the section goes
    bool insertNeedsBreak = false; // the line before it lacks its line break
    for (size_t pos = FirstLine(content); pos < content.size();) {
        const Line line = LineAt(content, pos);
        pos = line.next;
        const ParsedLine parsed = ParseLine(content, line);
        if (parsed.kind == LineKind::Section) {
            if (sectionFound)
                break;
            inSection = SameName(parsed.name, section);
            if (inSection) {
                sectionFound = true;
                insertAt = line.next;
                insertNeedsBreak = line.next == line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
            content.replace(line.begin, line.end - line.begin, newLine);
            return PlatReplaceFile(path, content);
        }
        if (!Trim(content, line.begin, line.end).empty()) {
            insertAt = line.next;
            insertNeedsBreak = line.next == line.end;
        }
    }

    if (sectionFound) {
        // A line lacking its break is the file's last, so insertAt is the end of the file then.
        content.insert(insertAt,
            (insertNeedsBreak ? BreakAfterLastLine(content, lineBreak) : std::string()) + newLine + lineBreak);
    } else {
        if (!content.empty() && content.back() != '\n')
            content += BreakAfterLastLine(content, lineBreak);
        content += "[" + section + "]" + lineBreak + newLine + lineBreak;
    }
    return PlatReplaceFile(path, content);
}

bool IniFlush(const std::string& fileName)
{
    const std::string path = ResolveName(fileName);
    return !path.empty() && PlatSyncFile(path);
}
