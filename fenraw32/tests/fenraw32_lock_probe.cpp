// Stands in for a blocker at its first step, for the tests that attack it
// from another process of the same account:
//   fenraw32_lock_probe POLICY_FOLDER POLICY_OWNER_UID
// reads the policy as the blocker does first thing, prints "protected" or
// "unprotected", and runs until its input closes.

#include "fenraw32/fenraw32lock.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    BlockerLockFolder = argv[1];
    BlockerLockOwner = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    const bool locked = CloseProtectedBlockerMemory();
    std::printf("%s\n", locked ? "protected" : "unprotected");
    std::fflush(stdout);
    char byte = 0;
    while (::read(0, &byte, 1) > 0) { }
    return 0;
}
