#pragma once

#include <string>

/**
 * The folder of the running executable, absolute, with a trailing "/".
 * Configuration files, the blacklist, help pages and sibling programs are
 * looked for there, never in the current directory.
 * @return an empty text when the executable's path cannot be read.
 */
std::string PlatProgramFolder();
