#pragma once

// The text console of the console scanner: standard input and output of the
// process. Keys are only polled when standard input is a terminal; then it is
// put into non-canonical mode without echo, and put back at every exit, also
// when the program is ended by a signal.

#include <string>

/**
 * Takes over the terminal: remembers its mode, switches standard input (when a
 * terminal) to non-canonical mode, discards input typed before the start, and
 * restores the mode at exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT (when
 * standard input or output is a terminal).
 */
void PlatConsoleStart();

/// Puts the terminal back as PlatConsoleStart() found it; harmless when repeated.
void PlatConsoleRestore();

/**
 * Sets a short text (at most 31 bytes) written to standard output when the
 * program is ended by a signal, such as the sequence that resets colours.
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
///         when standard input is not a terminal.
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
