/*
 * Runs processes that exchange signals, each process on a host thread with its own queue. A buffer
 * comes from alloc, moves to the receiver's queue with send, is taken out by receive and ends in
 * free_buf; a hidden header in front of it carries sender and size. The free functions find their
 * state through the current Runtime and the calling thread's process id. Killing is cooperative:
 * it sets a flag, and the process unwinds by exception at its next receive.
 */
#include "platform/ose/ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bus/Clock.h"

namespace ose {

namespace {

// Header kept in front of each signal buffer.
struct BufHeader {
  PROCESS sender;
  size_t size;
  uint32_t magic;
};
constexpr uint32_t kBufMagic = 0x5349474Eu;  // "SIGN"

// Rounds the header up so that the signal behind it keeps the strictest alignment. A 24-byte
// header with 16-byte alignment takes 24 + 8 = 32; the outer modulo keeps a 32-byte header at 32
// instead of 48.
constexpr size_t HeaderSpace() {
  return sizeof(BufHeader) +
         (alignof(std::max_align_t) - sizeof(BufHeader) % alignof(std::max_align_t)) % alignof(std::max_align_t);
}

struct Process {
  std::string name;
  std::deque<SIGNAL*> queue;
  std::thread thread;
  bool killed = false;
};

// Id of the process this thread runs as, 0 when it was neither started nor attached.
thread_local PROCESS t_self = 0;

Runtime* g_current = nullptr;
std::mutex g_current_mx;

}  // namespace

struct Runtime::Impl {
  // Guards all the fields below, the queues of the processes included.
  mutable std::mutex mx;
  // Shared by all processes, so wakers use notify_all and each waiter looks through its own queue
  // again.
  std::condition_variable cv;
  std::map<PROCESS, std::unique_ptr<Process>> procs;
  PROCESS next_pid = 0x10001;
  size_t live = 0;
  std::string debug;
  bool echo = false;

  Process* Find(PROCESS pid) {
    auto it = procs.find(pid);
    return it == procs.end() ? nullptr : it->second.get();
  }
};

Runtime::Runtime() : m_impl_p(new Impl) {
  std::lock_guard<std::mutex> lk(g_current_mx);
  g_current = this;
}

Runtime::~Runtime() {
  // The threads have to be joined before their queues are freed.
  Shutdown();
  {
    std::lock_guard<std::mutex> lk(m_impl_p->mx);
    for (auto& [pid, p] : m_impl_p->procs) {
      for (SIGNAL* s : p->queue) {
        std::free(reinterpret_cast<unsigned char*>(s) - HeaderSpace());
      }
    }
  }
  {
    std::lock_guard<std::mutex> lk(g_current_mx);
    // A runtime created later may have taken the place and must keep it.
    if (g_current == this) g_current = nullptr;
  }
  delete m_impl_p;
}

Runtime* Runtime::Current() {
  std::lock_guard<std::mutex> lk(g_current_mx);
  return g_current;
}

PROCESS Runtime::Start(const std::string& name, std::function<void()> entry) {
  std::unique_lock<std::mutex> lk(m_impl_p->mx);
  PROCESS pid = m_impl_p->next_pid++;
  auto proc = std::make_unique<Process>();
  proc->name = name;
  Process* raw = proc.get();
  m_impl_p->procs[pid] = std::move(proc);
  // The lock is still held here, so a new process that calls receive at once waits until its
  // thread handle is stored.
  raw->thread = std::thread([pid, entry = std::move(entry)] {
    t_self = pid;
    try {
      entry();
    } catch (const ProcessKilled&) {
    }
    t_self = 0;
  });
  return pid;
}

PROCESS Runtime::Attach(const std::string& name) {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  PROCESS pid = m_impl_p->next_pid++;
  auto proc = std::make_unique<Process>();
  proc->name = name;
  m_impl_p->procs[pid] = std::move(proc);
  t_self = pid;
  return pid;
}

void Runtime::Detach() {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  if (Process* p = m_impl_p->Find(t_self)) {
    for (SIGNAL* s : p->queue) {
      std::free(reinterpret_cast<unsigned char*>(s) - HeaderSpace());
      --m_impl_p->live;
    }
    p->queue.clear();
    // The record stays in the map, and the flag makes later sends to this id drop their buffers.
    p->killed = true;
  }
  t_self = 0;
}

void Runtime::Kill(PROCESS pid) {
  std::thread th;
  {
    std::lock_guard<std::mutex> lk(m_impl_p->mx);
    Process* p = m_impl_p->Find(pid);
    if (!p) return;
    p->killed = true;
    // The handle is moved out under the lock, so a single caller joins it. A process killing
    // itself is left out, since a thread cannot join itself.
    if (p->thread.joinable() && p->thread.get_id() != std::this_thread::get_id()) th = std::move(p->thread);
  }
  m_impl_p->cv.notify_all();
  // Joined without the lock, which the dying process needs to see its flag. An entry that neither
  // receives nor returns keeps the caller waiting here.
  if (th.joinable()) th.join();
}

void Runtime::Shutdown() {
  std::vector<PROCESS> pids;
  {
    // The ids are copied first because Kill takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lk(m_impl_p->mx);
    for (auto& [pid, p] : m_impl_p->procs) pids.push_back(pid);
  }
  for (PROCESS pid : pids) Kill(pid);
}

size_t Runtime::LiveBuffers() const {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  return m_impl_p->live;
}

std::string Runtime::DebugText() const {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  return m_impl_p->debug;
}

void Runtime::ClearDebugText() {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  m_impl_p->debug.clear();
}

void Runtime::EchoDebug(bool on) {
  std::lock_guard<std::mutex> lk(m_impl_p->mx);
  m_impl_p->echo = on;
}

namespace {

Runtime::Impl* Rt() {
  Runtime* r = Runtime::Current();
  return r ? r->impl() : nullptr;
}

// sel[0] holds the count of the numbers after it: {2, 10, 20} accepts 10 and 20. A null list or a
// count of 0 accepts every signal.
bool Selected(const SIGSELECT* sel, SIGSELECT no) {
  if (sel == nullptr || sel[0] == 0) return true;
  for (SIGSELECT i = 1; i <= sel[0]; ++i) {
    if (sel[i] == no) return true;
  }
  return false;
}

SIGNAL* ReceiveImpl(const SIGSELECT* sel, bool timed, uint32_t ms) {
  Runtime::Impl* rt = Rt();
  if (!rt) std::abort();
  std::unique_lock<std::mutex> lk(rt->mx);
  // Real time, not the virtual clock. It is fixed once, so wake-ups meant for other processes do
  // not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Process* p = rt->Find(t_self);
    // Tested before the queue, so a killed process gets no further signals even if some are
    // waiting.
    if (!p || p->killed) throw ProcessKilled{};
    // Takes the oldest match; signals passed over stay queued in their order for a later receive.
    for (auto it = p->queue.begin(); it != p->queue.end(); ++it) {
      if (Selected(sel, (*it)->sig_no)) {
        SIGNAL* s = *it;
        p->queue.erase(it);
        return s;
      }
    }
    if (timed) {
      if (rt->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
        // One last look before giving up.
        Process* q = rt->Find(t_self);
        if (!q || q->killed) throw ProcessKilled{};
        for (auto it = q->queue.begin(); it != q->queue.end(); ++it) {
          if (Selected(sel, (*it)->sig_no)) {
            SIGNAL* s = *it;
            q->queue.erase(it);
            return s;
          }
        }
        return nullptr;
      }
    } else {
      rt->cv.wait(lk);
    }
  }
}

}  // namespace

SIGNAL* alloc(size_t size, SIGSELECT sig_no) {
  Runtime::Impl* rt = Rt();
  // Leaves room for sig_no even when less is asked; sigsize then answers the raised size.
  if (size < sizeof(SIGNAL)) size = sizeof(SIGNAL);
  auto* raw = static_cast<unsigned char*>(std::calloc(1, HeaderSpace() + size));
  if (!raw) std::abort();
  auto* h = reinterpret_cast<BufHeader*>(raw);
  h->sender = t_self;
  h->size = size;
  h->magic = kBufMagic;
  auto* s = reinterpret_cast<SIGNAL*>(raw + HeaderSpace());
  s->sig_no = sig_no;
  if (rt) {
    std::lock_guard<std::mutex> lk(rt->mx);
    ++rt->live;
  }
  return s;
}

// Ownership passes to the receiver and the caller's pointer is nulled, also when the target is
// gone. Without a runtime the buffer stays with the caller.
void send(SIGNAL** sig, PROCESS to) {
  Runtime::Impl* rt = Rt();
  if (!sig || !*sig || !rt) return;
  SIGNAL* s = *sig;
  *sig = nullptr;
  // A forwarded signal names the process that sent it last, not the one that allocated it.
  reinterpret_cast<BufHeader*>(reinterpret_cast<unsigned char*>(s) - HeaderSpace())->sender = t_self;
  {
    std::lock_guard<std::mutex> lk(rt->mx);
    Process* p = rt->Find(to);
    if (p && !p->killed) {
      p->queue.push_back(s);
    } else {
      // Sent to a process that does not exist: the buffer is dropped.
      std::free(reinterpret_cast<unsigned char*>(s) - HeaderSpace());
      --rt->live;
    }
  }
  rt->cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* sel) { return ReceiveImpl(sel, false, 0); }

SIGNAL* receive_w_tmo(uint32_t ms, const SIGSELECT* sel) { return ReceiveImpl(sel, true, ms); }

PROCESS sender(SIGNAL** sig) {
  if (!sig || !*sig) return 0;
  return reinterpret_cast<BufHeader*>(reinterpret_cast<unsigned char*>(*sig) - HeaderSpace())->sender;
}

size_t sigsize(SIGNAL** sig) {
  if (!sig || !*sig) return 0;
  return reinterpret_cast<BufHeader*>(reinterpret_cast<unsigned char*>(*sig) - HeaderSpace())->size;
}

void free_buf(SIGNAL** sig) {
  if (!sig || !*sig) return;
  auto* raw = reinterpret_cast<unsigned char*>(*sig) - HeaderSpace();
  auto* h = reinterpret_cast<BufHeader*>(raw);
  // Stops the program if the pointer did not come from alloc or the header was overwritten.
  if (h->magic != kBufMagic) std::abort();
  h->magic = 0;
  std::free(raw);
  *sig = nullptr;
  if (Runtime::Impl* rt = Rt()) {
    std::lock_guard<std::mutex> lk(rt->mx);
    --rt->live;
  }
}

PROCESS current_process() { return t_self; }

void stop(PROCESS pid) {
  if (Runtime::Impl* rt = Rt()) {
    std::lock_guard<std::mutex> lk(rt->mx);
    if (Process* p = rt->Find(pid)) p->killed = true;
    rt->cv.notify_all();
  }
  // Unwinds to the catch in Start; an attached thread has to catch this itself.
  throw ProcessKilled{};
}

// Advances the virtual clock and returns at once, so it does not notice a kill.
void delay(uint32_t ms) { plat::DelayMs(ms); }

// Wraps after 2^32 us, about 71 minutes of virtual time.
uint32_t get_systime_us() { return static_cast<uint32_t>(plat::VClock::NowUs()); }

void dbgwrite(const char* text, size_t len) {
  Runtime::Impl* rt = Rt();
  if (!rt) {
    std::fwrite(text, 1, len, stderr);
    return;
  }
  std::lock_guard<std::mutex> lk(rt->mx);
  rt->debug.append(text, len);
  if (rt->echo) std::fwrite(text, 1, len, stderr);
}

void dbgprintf(const char* format, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf answers the untruncated length: a text of 3000 characters is written as its first
  // 2047.
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  dbgwrite(buf, len);
}

}  // namespace ose
