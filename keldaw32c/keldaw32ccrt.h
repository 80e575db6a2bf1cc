#pragma once

// Console routines of the console scanner: text colours, the keyboard poll and
// the Enter prompt, on top of the platform console. Everything the program
// prints goes through ConsoleOut, which tests point at a string stream.

#include <ostream>

/// Where the program writes its texts (standard output unless a test changes it).
extern std::ostream* ConsoleOut;

/// Send ANSI colour sequences for ConsoleTextColour (on when standard output is a terminal).
extern bool ConsoleColours;

/// How the banner's frame is drawn, after the terminal's character set.
enum class ConsoleBoxStyle {
    Utf8, ///< UTF-8 line-drawing characters
    Oem, ///< the single-byte line-drawing characters of the DOS code pages (437, 850, 852)
    Ascii, ///< "+", "-" and "|" where the character set has no line-drawing characters
};
extern ConsoleBoxStyle ConsoleBox;

/// Rows of exactly 80 columns are followed by a line break, because the terminal is not 80 columns wide.
extern bool ConsoleBreakRows;

/// Takes over the console: attribute copy 7, typed-ahead input discarded, and the settings above from the platform.
void ConsoleStart();

/// Resets the colours it changed and gives the terminal back; call before the program ends.
void ConsoleFinish();

/// @return true when a key is waiting (never when standard input is not a terminal).
bool ConsoleKeyWaiting();

/// Waits for a key with a character and returns it; -1 when the input has ended.
int ConsoleReadKey();

/// Keeps the background half of the attribute copy, takes the foreground from @p colour, and applies it.
void ConsoleTextColour(int colour);

/// The terminal bell, the console's stand-in for a 3400 Hz, 100 ms tone.
void ConsoleBeep();

/// Waits until the user presses Enter; returns at once when the input has ended.
void ConsoleWaitForEnter();

/// @return @p text with control characters (which could steer the terminal or break log lines) shown as "?".
std::string ConsolePrintable(const std::string& text);
