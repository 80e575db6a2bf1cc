#pragma once

// Console routines of the console scanner: text colours, the keyboard poll and
// the Enter prompt, on top of the platform console. Everything the program
// prints goes through ConsoleOut, which tests point at a string stream.

#include <ostream>
#include <string>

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

/// How a row of exactly 80 columns (help text, banner) ends.
enum class ConsoleRowEnd {
    None, ///< nothing: a terminal of unknown width, which wraps the row itself
    Break, ///< a line break: any terminal keeps the cursor at the end of a full row until the next character
    Trimmed, ///< its trailing blanks dropped, then a line break: a file or a pipe is read line by line
};
extern ConsoleRowEnd ConsoleRows;

/// What the terminal's character set can show beyond printable ASCII.
enum class ConsoleCharsetKind {
    Utf8, ///< well-formed UTF-8 characters other than controls
    Ascii, ///< nothing: every byte from 128 up is shown as "?"
    Latin, ///< single bytes from 160 up (128 to 159 are the C1 controls)
    Oem, ///< every single byte from 128 up (the DOS code pages draw all of them)
};
extern ConsoleCharsetKind ConsoleCharset;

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

/**
 * Writes a prompt (or the answer to one) to ConsoleOut; when that is not the
 * terminal the keys come from, @p terminalText is shown on that terminal as well.
 */
void ConsolePrompt(const std::string& text, const std::string& terminalText);

/// @return @p row as it is written to ConsoleOut: ended as ConsoleRows says.
std::string ConsoleRow(const std::string& row);

/// Writes the colour reset (when colours were changed), so that a text written elsewhere shows plain.
void ConsolePlainColours();

/// Applies the attribute copy again after ConsolePlainColours().
void ConsoleRestoreColours();

/**
 * @return @p text with every byte the terminal cannot show as a character, in
 *         the terminal's character set, shown as "?": control characters (which
 *         could steer the terminal or break log lines), C1 controls, and the bytes
 *         of invalid UTF-8, so that a name on screen or in the log can be found again.
 */
std::string ConsolePrintable(const std::string& text);
