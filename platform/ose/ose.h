// The OS services the module calls, for a process per thread: signal buffers (alloc, send,
// receive with selection lists, sender, free), the current process, stop, a delay on the virtual
// clock, the microsecond clock and the debug print channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ose {

using SIGSELECT = uint32_t;
using PROCESS = uint32_t;

// Every signal buffer begins with its number.
struct SIGNAL {
  SIGSELECT sig_no;
};

// Raised inside a process whose receive was ended by the runtime (process kill / shutdown).
// The process entry wrapper catches it; module code never sees it return.
struct ProcessKilled {};

// alloc: a buffer of `size` bytes (at least sizeof(SIGNAL)) whose first member is `sig_no`.
SIGNAL* alloc(size_t size, SIGSELECT sig_no);
// send: the buffer goes to `to`'s queue and the caller's pointer is cleared.
void send(SIGNAL** sig, PROCESS to);
// receive: the first queued signal, in arrival order, whose number is in the selection list
// (count, then numbers; a count of 0 selects any signal). Others stay queued. Blocks.
SIGNAL* receive(const SIGSELECT* sel);
// receive_w_tmo: as receive, waiting at most `ms` real milliseconds; null on time-out.
SIGNAL* receive_w_tmo(uint32_t ms, const SIGSELECT* sel);
PROCESS sender(SIGNAL** sig);
// sigsize: the size the buffer was allocated with (0 for null).
size_t sigsize(SIGNAL** sig);
void free_buf(SIGNAL** sig);
PROCESS current_process();
// stop: ends the process (its thread unwinds through ProcessKilled).
[[noreturn]] void stop(PROCESS pid);
// delay: `ms` milliseconds on the virtual clock.
void delay(uint32_t ms);
// The operating system's microsecond clock (virtual clock, wraps at 32 bits).
uint32_t get_systime_us();

// Debug print channel.
void dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text, size_t len);

// The runtime: processes, queues and the debug channel. One per test or simulated programmer.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a process on its own thread running `entry`.
  PROCESS Start(const std::string& name, std::function<void()> entry);
  // Makes the calling thread a process of this runtime (for the host side).
  PROCESS Attach(const std::string& name);
  void Detach();
  // Ends every blocked receive of `pid` (and later ones) and joins its thread.
  void Kill(PROCESS pid);
  // Kills every started process.
  void Shutdown();

  // Live signal buffers, for leak checks.
  size_t LiveBuffers() const;

  // Debug channel capture; echo to stderr when set.
  std::string DebugText() const;
  void ClearDebugText();
  void EchoDebug(bool on);

  // The runtime the current thread's calls go to (the last one created).
  static Runtime* Current();

  struct Impl;
  Impl* impl() const { return m_impl_p; }

 private:
  Impl* m_impl_p;
};

}  // namespace ose
