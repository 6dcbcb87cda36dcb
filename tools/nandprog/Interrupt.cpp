/*
 * Blocks SIGINT and SIGTERM and has a detached thread wait for either, run the registered cleanup
 * with the output lock taken before the cleanup lock, and end the process.
 */
#include "tools/nandprog/Interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace nandprog {

namespace {

std::mutex g_output_lock;
std::mutex g_cleanup_lock;
std::function<void()> g_cleanup;

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::mutex& OutputLock() {
  return g_output_lock;
}

void SetInterruptCleanup(std::function<void()> cleanup) {
  std::lock_guard<std::mutex> lock(g_cleanup_lock);
  g_cleanup = std::move(cleanup);
}

void StartInterruptThread() {
  // Static, so that the detached thread can still read the set after this function has returned.
  static const sigset_t set = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    {
      std::lock_guard<std::mutex> out(g_output_lock);
      std::lock_guard<std::mutex> lock(g_cleanup_lock);
      if (g_cleanup) g_cleanup();
    }
    _exit(128 + sig);
  }).detach();
}

}  // namespace nandprog
