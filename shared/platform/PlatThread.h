#pragma once

/**
 * Lowers the calling thread's scheduling priority (and only this thread's), for background work
 * such as reading pictures ahead: the thread that serves the windows then gets the processor
 * whenever it needs it, while the background work still uses whatever is left.
 * @return false when the system refused; the thread then runs at its usual priority.
 */
bool PlatLowerThreadPriority();
