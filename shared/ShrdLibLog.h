#pragma once

// The program's in-memory log and the writer that puts it below a four-line
// header into a log file. Entries are written unchanged: callers put the CR LF
// line breaks into their entries themselves.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

/// The program's log entries, in the order they were added; never emptied.
extern std::vector<std::string> LogLines;

/// Creates the empty LogLines list; called once at program start.
void CreateLogLines();

enum LogMode : int {
    LogModeOverwrite = 0,
    LogModeAppend = 1,
};

/// Index into the table of product lines of the log header.
enum LogProduct : int {
    LogProductKelda = 4,
    LogProductFenra = 5,
};

/// @return -1 when no such file exists, 0 when it cannot be opened for reading, else its size in bytes.
int32_t LogFileSize(const std::string& fileName);

/**
 * Writes the header and every entry of LogLines to @p fileName.
 * In append mode a file larger than @p sizeLimitKb * 1024 bytes is emptied first.
 * @param error receives a one-line reason when writing failed.
 * @return false when the file could not be created, opened or written; lines
 *         written before the failure stay in the file.
 */
[[nodiscard]] bool WriteLogFile(
    const std::string& fileName, int logMode, int logProduct, int32_t sizeLimitKb, std::string* error = nullptr);

/// @return the date of @p moment in the user's short date format (the C locale gives 12/31/26).
std::string LogDateText(std::time_t moment);

/// @return the time of @p moment in the user's long time format (the C locale gives 23:59:59).
std::string LogTimeText(std::time_t moment);

/// @return 78 hyphens and CR LF, the rule line that frames log headers.
std::string LogRuleLine();
