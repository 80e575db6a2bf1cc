/*
 * Builds the guard's file paths and turns a GuardBeat into one text line and back. FormatGuardBeat
 * cleans and shortens the free text so that its line keeps the packet rules. ParseGuardBeat eats a
 * message from the front, field by field, and returns nothing when a piece does not fit.
 */
#include "shared/ShrdLibGuardLink.h"

#include <charconv>
#include <limits>

namespace {

constexpr std::string_view kBeatWord = "beat";

const char* AccessibilityWord(GuardAccessibility state)
{
    switch (state) {
    case GuardAccessibility::On:
        return "on";
    case GuardAccessibility::Off:
        return "off";
    case GuardAccessibility::Gone:
        break;
    }
    return "gone";
}

bool Printable(std::string_view text)
{
    for (const char c : text) {
        // Bytes from 0x80 up fail either way: negative where char is signed, above 0x7E where it
        // is not.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

/// Takes "name=value " from the front of @p rest; the value runs to the next blank.
std::optional<std::string_view> TakeField(std::string_view& rest, std::string_view name)
{
    // The size test comes first, so that rest[name.size()] exists. On a mismatch rest stays as it
    // was.
    if (rest.size() <= name.size() || rest.substr(0, name.size()) != name || rest[name.size()] != '=')
        return std::nullopt;
    rest.remove_prefix(name.size() + 1);
    const std::size_t end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    // From "ticks=5 browsers=2" the value is "5" and rest becomes "browsers=2"; without a blank
    // the value runs to the end and rest is left empty.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return value;
}

template <typename Number> std::optional<Number> TakeNumber(std::string_view& rest, std::string_view name)
{
    const auto value = TakeField(rest, name);
    if (!value || value->empty())
        return std::nullopt;
    Number number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // A number must fill its value: "12x" stops early and is refused, as are "-1" and numbers too
    // large for the type.
    if (error != std::errc() || end != value->data() + value->size())
        return std::nullopt;
    return number;
}

} // namespace

std::string GuardSocketPath(const std::string& runFolder)
{
    return runFolder + "/" + GuardSocketName;
}

std::string GuardInstanceLockPath(uid_t uid, const std::string& runFolder)
{
    return runFolder + "/instance-" + std::to_string(uid) + ".lock";
}

std::string FormatGuardBeat(const GuardBeat& beat)
{
    std::string why;
    for (const char c : beat.Why)
        why += c >= 0x20 && c <= 0x7E ? c : '?';
    std::string line = std::string(kBeatWord) + " ticks=" + std::to_string(beat.Ticks)
        + " browsers=" + std::to_string(beat.Browsers) + " readable=" + std::to_string(beat.Readable)
        + " a11y=" + AccessibilityWord(beat.Accessibility) + " blind=" + (beat.Blind ? "1" : "0") + " why=";
    // Only the reason is cut to fit: after 60 characters of fields, 452 remain for it.
    const std::size_t room = GuardMessageMax > line.size() ? GuardMessageMax - line.size() : 0;
    line += why.substr(0, room);
    return line;
}

std::optional<GuardBeat> ParseGuardBeat(std::string_view message)
{
    if (message.size() > GuardMessageMax || !Printable(message))
        return std::nullopt;
    if (message.substr(0, kBeatWord.size() + 1) != "beat ")
        return std::nullopt;
    std::string_view rest = message.substr(kBeatWord.size() + 1);
    GuardBeat beat;
    // Each call looks only at the front of rest, so the fields must come in the order
    // FormatGuardBeat writes them.
    const auto ticks = TakeNumber<uint64_t>(rest, "ticks");
    const auto browsers = TakeNumber<uint32_t>(rest, "browsers");
    const auto readable = TakeNumber<uint32_t>(rest, "readable");
    if (!ticks || !browsers || !readable || *readable > *browsers)
        return std::nullopt;
    beat.Ticks = *ticks;
    beat.Browsers = *browsers;
    beat.Readable = *readable;
    const auto a11y = TakeField(rest, "a11y");
    // A missing field is an empty optional, equals none of the words and ends in the refusal
    // below.
    if (a11y == "on")
        beat.Accessibility = GuardAccessibility::On;
    else if (a11y == "off")
        beat.Accessibility = GuardAccessibility::Off;
    else if (a11y == "gone")
        beat.Accessibility = GuardAccessibility::Gone;
    else
        return std::nullopt;
    const auto blind = TakeField(rest, "blind");
    if (blind != "0" && blind != "1")
        return std::nullopt;
    beat.Blind = *blind == "1";
    // "why=" takes the rest of the line, blanks included.
    if (rest.substr(0, 4) != "why=")
        return std::nullopt;
    beat.Why = std::string(rest.substr(4));
    return beat;
}
