#pragma once

// Controls of the in-memory browser addresses that tests link instead of the real service.

#include "shared/platform/PlatBrowserAddress.h"

#include <string>
#include <vector>

/// Forgets every application and the record of reads.
void PlatBrowserAddressFakeReset();
/// Makes @p appName, owned by process @p processId, answer @p address (empty: runs without a readable window).
void PlatBrowserAddressFakeSet(const std::string& appName, const std::string& address, uint32_t processId = 0);
/// Removes @p appName, as if the browser had ended.
void PlatBrowserAddressFakeRemove(const std::string& appName);
/// Called at the start of every read; lets a test act in the middle of a tick.
void PlatBrowserAddressFakeOnRead(void (*hook)());
/// The first name of each read's list, in call order; "process N" for a read of process N's application.
const std::vector<std::string>& PlatBrowserAddressFakeReads();
/// What PlatAccessibilityCheck answers from now on (On after a reset).
void PlatBrowserAddressFakeSetAccessibility(PlatAccessibility state);
/// How often PlatAccessibilitySwitchOn was called; it turns Off into On.
int PlatBrowserAddressFakeSwitchedOn();
/// Makes the X display answer that exactly these processes show a window (no display after a reset).
void PlatBrowserAddressFakeShowWindows(const std::vector<uint32_t>& processIds);
/// Accessibility switched off in the session, which ends its bus; switched on, a new bus comes.
void PlatBrowserAddressFakeSwitchOffEndsBus();
