#pragma once

// The text console of the console scanner: standard input and output of the
// process. Keys are only polled when standard input is a terminal; then it is
// put into non-canonical mode without echo while the program is the terminal's
// foreground job, and put back at every exit, also when the program is ended,
// or stopped with Ctrl+Z, by a signal. A job running in the background never
// touches the terminal's mode (that would stop it); it takes the mode over when
// it is brought to the foreground.

#include <string>

/**
 * Takes over the terminal: remembers its mode, switches standard input (when a
 * terminal, and only in the foreground) to non-canonical mode, discards input
 * typed before the start, and restores the mode at exit, on the signals that
 * end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the like, unless
 * they were ignored at start) and while stopped by SIGTSTP (when standard input
 * or output is a terminal). After SIGCONT the mode the program had is set again.
 */
void PlatConsoleStart();

/// Puts the terminal back as PlatConsoleStart() found it; harmless when repeated.
void PlatConsoleRestore();

/**
 * Sets a short text (at most 31 bytes) written to standard output when the
 * program is ended or stopped by a signal, such as the sequence that resets colours.
 */
void PlatConsoleSetSignalText(const std::string& text);

/// @return true when standard input is a terminal (so keys can be polled).
bool PlatConsoleInputIsTerminal();

/// @return true when standard output is a terminal (so colours may be sent).
bool PlatConsoleOutputIsTerminal();

/// @return the width of the output terminal in columns, 0 when unknown or not a terminal.
int PlatConsoleColumns();

/// @return the character set of the user's locale, e.g. "UTF-8" or "ANSI_X3.4-1968".
std::string PlatConsoleCharset();

/// @return true when a key is waiting to be read; never blocks. Always false
///         when standard input is not a terminal, or the program runs in the background.
///         Asked again within 10 ms, it only reports keys already read, so a key
///         pressed since then is reported up to 10 ms later.
bool PlatConsoleKeyPending();

/**
 * Waits for one key.
 * @return its character (27 for Esc, 13 for Enter), 0 for a key without a
 *         character (arrows, function keys), -1 at the end of input.
 */
int PlatConsoleReadKey();

/**
 * Waits until the user ends a line with Enter.
 * @return false when the input ended first (never waits on a closed input).
 */
bool PlatConsoleReadLine();

/**
 * Shows @p text on the terminal the keys come from when standard output goes
 * elsewhere (a file, a pipe), so that a user asked for a key can see the
 * question. Does nothing when standard input is no terminal or standard output is one.
 */
void PlatConsoleShowOnInputTerminal(const std::string& text);
