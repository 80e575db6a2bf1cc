#include "shared/platform/PlatThread.h"

#include <sys/resource.h>
#include <unistd.h>

bool PlatLowerThreadPriority()
{
    // On Linux the nice value belongs to each thread, and a thread id names that thread alone.
    constexpr int kBackgroundNice = 10;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice) == 0;
}
