// The virtual clock. Every bus access, pause and delay advances it; device busy times run on it.
// Nothing sleeps for real. The clock also gives the modelled duration of a job.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

namespace detail {
// The clock's reading. Kept here so the per-access reads and advances inline.
inline std::atomic<uint64_t> g_now_ns{0};
}  // namespace detail

class VClock {
 public:
  static uint64_t NowNs() { return detail::g_now_ns.load(std::memory_order_relaxed); }
  static uint64_t NowUs() { return NowNs() / 1000; }
  // One operation runs at a time (the host's thread, or the module's own process between them),
  // so the clock has one writer at a time: a plain load and store keeps every bus cycle cheap.
  static void AdvanceNs(uint64_t ns) {
    detail::g_now_ns.store(detail::g_now_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
  }
  // For tests and the simulator: set the clock to a given reading.
  static void SetNs(uint64_t ns);
};

// Duration of one loop turn of the controller's poll and pause loops on the virtual clock. With
// the 25 ns bus cycle this makes a status poll with its 10-turn pause last about 1 us, so the
// algorithm's bounded poll counts (500 program polls, 300 read polls) cover the devices' busy
// times (tPROG 200 us, tR 25 us) with room to spare.
inline constexpr uint64_t kLoopTurnNs = 100;

// `turns` empty loop turns.
inline void Pause(uint32_t turns) {
  VClock::AdvanceNs(kLoopTurnNs * turns);
}
void DelayUs(uint32_t us);
void DelayMs(uint32_t ms);

}  // namespace plat
