#pragma once

// Lists the running programs with their identifiers and ends a program by its
// identifier. Results come as two parallel lists that each listing replaces.

#include <cstdint>
#include <string>
#include <vector>

/// Full path of each listed process's executable, or empty when it could not be read.
extern std::vector<std::string> ProcessPaths;
/// Decimal identifier of the process on the same row of ProcessPaths.
extern std::vector<std::string> ProcessIds;

/// Refills ProcessPaths and ProcessIds, one row per running process. Never fails.
void ListProcesses();

/**
 * Ends the process with identifier @p id at once.
 * Only a process reported by the latest ListProcesses is ended, and only while
 * it is still that same process (same start and executable): an identifier
 * that a new process took over in the meantime is left alone.
 * @return false for 0, for an identifier the latest listing did not report, for
 *         a process that ended or changed meanwhile, or when ending it failed.
 */
[[nodiscard]] bool TerminateProcessById(uint32_t id);

/// The file-name part of a listed path (the text after the last "/"), with A-Z turned to a-z.
std::string ProcessFileName(const std::string& path);
