#pragma once

// The scan engine: lists the current locality, judges every file of an enabled
// picture type, writes a report row for each suspicious one, applies the chosen
// action, and at the end adds the rows and statistics to the log lines and
// writes the log file. It runs on the window thread and lets pending window
// events be handled between two entries.

#include <cstdint>
#include <string>

/// Counters of the whole run; zeroed only by ClearHistory.
struct ScanCountersRecord
{
    int32_t Checked = 0; ///< files handed to the recognition library
    int32_t Suspicious = 0; ///< files reported as suspicious
    int32_t Deleted = 0; ///< files deleted by a scan or by the report window
    int32_t Renamed = 0; ///< files renamed by a scan or by the report window
    int32_t Rows = 0; ///< rows of the report list, and the number of the last one
};

extern ScanCountersRecord ScanCounters;

/// Whether a scan runs now; StartScan must not be entered then.
bool ScanRunning();

/// Scans Settings.CurrentLocality as the report window shows it. Returns when the scan has ended.
void StartScan();

/// The product line of the log header.
inline constexpr char KeldaLogProductLine[] = "Kelda for Windows 95-XP";
