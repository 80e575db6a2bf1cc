#include "shared/platform/PlatClock.h"

std::time_t PlatNow()
{
    return std::time(nullptr);
}
