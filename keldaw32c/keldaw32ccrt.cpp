#include "keldaw32c/keldaw32ccrt.h"

#include "shared/platform/PlatConsole.h"

#include <iostream>
#include <string>

std::ostream* ConsoleOut = &std::cout;
bool ConsoleColours = false;
ConsoleBoxStyle ConsoleBox = ConsoleBoxStyle::Utf8;
bool ConsoleBreakRows = false;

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

} // namespace

void ConsoleStart()
{
    PlatConsoleStart();
    attribute = 7;
    peekedKey = 0;
    ConsoleColours = PlatConsoleOutputIsTerminal();
    const std::string charset = PlatConsoleCharset();
    ConsoleBox = charset == "UTF-8" ? ConsoleBoxStyle::Utf8
        : IsOemCharset(charset)     ? ConsoleBoxStyle::Oem
                                    : ConsoleBoxStyle::Ascii;
    const int columns = PlatConsoleColumns();
    ConsoleBreakRows = columns != 0 && columns != 80;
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

std::string ConsolePrintable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}
