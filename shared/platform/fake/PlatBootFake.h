#pragma once

// Test control of the boot mode: PlatSafeModeBoot() answers what is set here
// (a normal boot until a test says otherwise).

void PlatFakeSetSafeModeBoot(bool safeMode);
