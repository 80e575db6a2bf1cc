#include "shared/platform/PlatClock.h"

// Weak, so that a test linking the fake clock gets the fake whatever the link order.
[[gnu::weak]] std::time_t PlatNow()
{
    return std::time(nullptr);
}
