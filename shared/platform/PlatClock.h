#pragma once

// The wall clock, as one service, so that texts holding the date and time
// (log headers) can be checked against a fixed moment.

#include <ctime>

/// @return the current time in seconds since the epoch.
std::time_t PlatNow();
