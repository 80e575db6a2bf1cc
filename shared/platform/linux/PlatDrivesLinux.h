#pragma once

#include "shared/platform/PlatDrives.h"

/// Parses the text of /proc/<pid>/mountinfo; malformed lines are passed over.
/// The removable flag is left false: it needs the live system.
std::vector<PlatMount> PlatParseMountInfo(const std::string& text);
