#include "shared/ShrdLibIni.h"

#include "shared/platform/PlatFiles.h"
#include "shared/platform/PlatProgram.h"

#include <cstddef>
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
    std::string name; // section or key name, trimmed
    size_t valueBegin = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text, size_t begin, size_t end)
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

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    size_t pos = 0;
    // A UTF-8 byte order mark belongs to no name.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    while (pos < content.size()) {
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
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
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

std::string IniReadString(
    const std::string& fileName, const std::string& section, const std::string& key, const std::string& defaultValue)
{
    std::string content;
    if (!PlatReadFile(ResolveName(fileName), content))
        return defaultValue;
    return IniFindString(content, section, key, defaultValue);
}

std::string IniFindString(
    const std::string& content, const std::string& section, const std::string& key, const std::string& defaultValue)
{
    bool inSection = false;
    for (const Line& line : SplitLines(content)) {
        const ParsedLine parsed = ParseLine(content, line);
        if (parsed.kind == LineKind::Section) {
            inSection = SameName(parsed.name, section);
        } else if (inSection && parsed.kind == LineKind::Key && SameName(parsed.name, key)) {
            std::string value = Trim(content, parsed.valueBegin, line.end);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (value.size() > MaxValueLength)
                value.resize(MaxValueLength);
            return value;
        }
    }
    return defaultValue;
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
    const std::vector<Line> lines = SplitLines(content);

    bool inSection = false;
    bool sectionFound = false;
    size_t insertAt = 0; // where a new key of the section goes
    bool insertNeedsBreak = false; // the line before it lacks its line break
    for (const Line& line : lines) {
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
