// SIGINT and SIGTERM: no signal handler runs. The signals are blocked in every thread from the
// start of main, and one thread of their own waits for them (sigwait); that thread runs the
// registered cleanup (a normal function, not a handler: it may remove folders) and ends the
// process with 128 + the signal number, without running destructors under the module's threads.
#pragma once

#include <functional>
#include <mutex>

namespace nandprog {

// Blocks SIGINT and SIGTERM and starts the waiting thread. Call once, before any other thread
// starts (threads inherit the blocked set).
void StartInterruptThread();

// The lock the main path holds while it changes the output folder; the cleanup runs under it,
// so it never sees a half-made step.
std::mutex& OutputLock();

// What to undo when a signal ends the run (called under OutputLock()); empty: nothing.
void SetInterruptCleanup(std::function<void()> cleanup);

}  // namespace nandprog
