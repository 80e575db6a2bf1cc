/*
 * Answers both boot-mode questions from one settable flag; the command line passed in is ignored.
 */
#include "shared/platform/fake/PlatBootFake.h"
#include "shared/platform/PlatBoot.h"

namespace {
bool fakeSafeMode = false;
}

void PlatFakeSetSafeModeBoot(bool safeMode)
{
    fakeSafeMode = safeMode;
}

bool PlatSafeModeBoot()
{
    return fakeSafeMode;
}

bool PlatKernelCommandLineIsSafeMode(std::string_view)
{
    return fakeSafeMode;
}
