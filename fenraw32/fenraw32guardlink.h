#pragma once

// The blocker's side of the link with the parental lock's guard (root): the
// account's instance lock the guard hands to a blocker it starts, and the beat
// a protected blocker sends the guard on every monitor tick, so that the guard
// knows it works and replaces it when it stops.

#include "shared/ShrdLibGuardLink.h"

#include <functional>
#include <string>
#include <sys/types.h>

/// The guard's run folder (its socket and the instance locks); tests point it at a folder of their own.
extern std::string BlockerRunFolder;

/// What became of the instance lock the guard may have handed over.
enum class GuardInstanceLock {
    /// No descriptor named, or one that is not the guard's lock: the single-copy check runs as ever.
    None,
    /// This blocker holds the guard's lock: it is the account's one blocker, whatever else runs.
    Taken,
    /// Another blocker holds it: this one is not wanted and ends.
    Held,
};

/**
 * Looks at the descriptor the variable GuardLockFdVariable names. It counts
 * only when it is the guard's: an open regular file owned by BlockerLockOwner
 * (root) that no group or other may use, whose name is this account's
 * GuardInstanceLockPath under BlockerRunFolder and which is the file under that
 * name now. The account cannot make such a file, so nothing it sets up (the
 * variable, descriptors it leaves open, a lock file of its own) can pass. The
 * guard's descriptor is then kept from every program the blocker starts, and
 * locked without waiting.
 */
GuardInstanceLock TakeGuardInstanceLock();

/**
 * One step of the beat, called by the monitor's timer after each pass. While
 * the account is protected: connects to the guard's socket (without waiting;
 * again every few ticks while there is no guard, and at once after a lost
 * connection), reads the guard's answer when there is one, and once accepted
 * sends the beat of the pass just done. An account not protected (or no
 * longer) has no link.
 */
void GuardLinkTick();

/**
 * What happens when the guard answers that it did not start this blocker: by
 * default the program ends at once and quietly (a line on the error output,
 * no message box, no log). Tests put their own handler here; nullptr restores
 * the default.
 */
void SetGuardRefusalHandler(std::function<void()> handler);

/// Closes the link and forgets its state, as at start-up (for tests).
void ResetGuardLink();
