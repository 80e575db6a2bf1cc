#pragma once

// How the system was started. A machine brought up in a rescue or single-user
// mode usually has no sound service, so programs leave their sounds off then.

#include <string_view>

/**
 * @return true when the running system was booted into a rescue, emergency
 *         or single-user mode (as its kernel command line asks for).
 */
bool PlatSafeModeBoot();

/**
 * The rule behind PlatSafeModeBoot, for one kernel command line: a word
 * "single", "s", "S", "1", "rescue", "emergency" or "-b", or a
 * "systemd.unit=" naming the rescue or emergency target, means a safe mode.
 */
bool PlatKernelCommandLineIsSafeMode(std::string_view commandLine);
