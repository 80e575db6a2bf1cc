#include "keldaw32c/keldaw32ccrt.h"

#include "shared/platform/PlatConsole.h"

#include <algorithm>
#include <iostream>
#include <string>

std::ostream* ConsoleOut = &std::cout;
bool ConsoleColours = false;
ConsoleBoxStyle ConsoleBox = ConsoleBoxStyle::Utf8;
ConsoleRowEnd ConsoleRows = ConsoleRowEnd::Trimmed;
ConsoleCharsetKind ConsoleCharset = ConsoleCharsetKind::Utf8;

namespace {

int attribute = 7;
bool coloursChanged = false;
constexpr char ColourReset[] = "\x1b[0m";
int peekedKey = 0; // a key ConsoleKeyWaiting took from the platform, 0 when none

// Console colour bits are blue 1, green 2, red 4, bright 8; ANSI numbers red 1, green 2, blue 4.
int AnsiColour(int consoleColour)
{
    return ((consoleColour & 1) ? 4 : 0) | (consoleColour & 2) | ((consoleColour & 4) ? 1 : 0);
}

bool IsOemCharset(const std::string& charset)
{
    for (const char* oem : { "IBM437", "CP437", "IBM850", "CP850", "IBM852", "CP852" }) {
        if (charset == oem)
            return true;
    }
    return false;
}

ConsoleCharsetKind CharsetKind(const std::string& charset)
{
    if (charset == "UTF-8")
        return ConsoleCharsetKind::Utf8;
    if (IsOemCharset(charset))
        return ConsoleCharsetKind::Oem;
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII")
        return ConsoleCharsetKind::Ascii;
    return ConsoleCharsetKind::Latin;
}

// @return the length of the well-formed UTF-8 character at @p at, 0 when the bytes there are none.
size_t Utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    // The second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

void ConsoleStart()
{
    PlatConsoleStart();
    attribute = 7;
    peekedKey = 0;
    ConsoleColours = PlatConsoleOutputIsTerminal();
    ConsoleCharset = CharsetKind(PlatConsoleCharset());
    ConsoleBox = ConsoleCharset == ConsoleCharsetKind::Utf8 ? ConsoleBoxStyle::Utf8
        : ConsoleCharset == ConsoleCharsetKind::Oem         ? ConsoleBoxStyle::Oem
                                                            : ConsoleBoxStyle::Ascii;
    // A terminal of 80 columns too keeps the cursor behind a full row until the next
    // character comes, so without the break a line break after the row would give an
    // empty line there and none on wider terminals. A file or a pipe has no columns
    // at all: without breaks the rows would make one endless line there.
    if (!PlatConsoleOutputIsTerminal())
        ConsoleRows = ConsoleRowEnd::Trimmed;
    else
        ConsoleRows = PlatConsoleColumns() != 0 ? ConsoleRowEnd::Break : ConsoleRowEnd::None;
}

void ConsoleFinish()
{
    if (coloursChanged && ConsoleColours)
        *ConsoleOut << ColourReset;
    coloursChanged = false;
    ConsoleOut->flush();
    PlatConsoleRestore();
}

bool ConsoleKeyWaiting()
{
    // Keys without a character (arrows, function keys) are dropped here, so that
    // reading the waiting key never blocks the scan.
    while (peekedKey == 0 && PlatConsoleKeyPending())
        peekedKey = PlatConsoleReadKey();
    return peekedKey != 0;
}

int ConsoleReadKey()
{
    ConsoleOut->flush();
    if (peekedKey != 0) {
        const int key = peekedKey;
        peekedKey = 0;
        return key;
    }
    for (;;) {
        const int key = PlatConsoleReadKey();
        if (key != 0)
            return key;
    }
}

void ConsoleTextColour(int colour)
{
    attribute = (attribute & 0xF0) | (colour & 0x0F);
    if (!ConsoleColours)
        return;
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x0F;
    *ConsoleOut << "\x1b[0;" << ((foreground & 8) ? 90 : 30) + AnsiColour(foreground) << ';'
                << ((background & 8) ? 100 : 40) + AnsiColour(background) << 'm';
    if (!coloursChanged)
        PlatConsoleSetSignalText(ColourReset);
    coloursChanged = true;
}

void ConsoleBeep()
{
    if (ConsoleColours)
        *ConsoleOut << '\a';
}

void ConsoleWaitForEnter()
{
    ConsoleOut->flush();
    PlatConsoleReadLine();
}

void ConsolePrompt(const std::string& text, const std::string& terminalText)
{
    *ConsoleOut << text;
    ConsoleOut->flush();
    PlatConsoleShowOnInputTerminal(terminalText);
}

std::string ConsoleRow(const std::string& row)
{
    switch (ConsoleRows) {
    case ConsoleRowEnd::None:
        return row;
    case ConsoleRowEnd::Break:
        return row + '\n';
    case ConsoleRowEnd::Trimmed:
        break;
    }
    const size_t end = row.find_last_not_of(' ');
    return row.substr(0, end == std::string::npos ? 0 : end + 1) + '\n';
}

void ConsolePlainColours()
{
    if (coloursChanged && ConsoleColours)
        *ConsoleOut << ColourReset;
    ConsoleOut->flush();
}

void ConsoleRestoreColours()
{
    if (coloursChanged)
        ConsoleTextColour(attribute);
}

std::string ConsolePrintable(const std::string& text)
{
    std::string out = text;
    for (size_t i = 0; i < out.size();) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                out[i] = '?';
            ++i;
            continue;
        }
        size_t length = 1;
        bool shown = false;
        switch (ConsoleCharset) {
        case ConsoleCharsetKind::Utf8:
            length = Utf8Length(out, i);
            // U+0080 to U+009F are the C1 controls, written C2 80 to C2 9F.
            shown = length > 0 && !(byte == 0xC2 && static_cast<unsigned char>(out[i + 1]) < 0xA0);
            length = std::max<size_t>(length, 1);
            break;
        case ConsoleCharsetKind::Latin:
            shown = byte >= 0xA0;
            break;
        case ConsoleCharsetKind::Oem:
            shown = true;
            break;
        case ConsoleCharsetKind::Ascii:
            break;
        }
        if (!shown)
            out.replace(i, length, length, '?');
        i += length;
    }
    return out;
}
