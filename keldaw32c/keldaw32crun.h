#pragma once

// One run of the console scanner: settings, banner, listing, one pass over the
// found files with verdicts, the log file "keldaw32c.log" and the counters.

#include "keldaw32c/keldaw32ccrt.h"
#include "keldaw32c/keldaw32csettings.h"

#include <cstdint>
#include <string>
#include <vector>

/// The run's settings.
extern ScannerSettings Settings;

/// The entries of the log file: one per report, rename or delete action.
extern std::vector<std::string> ReportLines;

/// Calls of the recognition library, error results included.
extern int32_t TestedCount;

/// Suspicious verdicts.
extern int32_t SuspiciousCount;

/// Messages of the program's own go here: a log file that cannot be written (before
/// the scan and at the end), paths that are ignored or too long to judge. Standard
/// error unless a test changes it.
extern std::ostream* ConsoleErr;

/// The log file's name; it lies in the current folder.
inline constexpr char ConsoleLogFileName[] = "keldaw32c.log";

/**
 * Runs the console scanner once.
 * @param arguments the command-line arguments without the program name.
 * @param programFolder the folder "keldaw32.ini" is read from, with a trailing "/".
 * @return 0, or 1 when the log file could not be written (the counters are shown all the same).
 */
int RunKeldaw32c(const std::vector<std::string>& arguments, const std::string& programFolder);

/// @return the 23 rows of the help text, each filled to 80 columns.
std::vector<std::string> HelpRows();

/// @return the 12 rows of the banner, each 80 columns, drawn in @p style.
std::vector<std::string> BannerRows(ConsoleBoxStyle style);
