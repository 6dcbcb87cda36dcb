// The virtual clock. Every bus access, pause and delay advances it; device busy times run on it.
// Nothing sleeps for real. The clock also gives the modelled duration of a job.
#pragma once

#include <cstdint>

namespace plat {

class VClock {
 public:
  static uint64_t NowNs();
  static uint64_t NowUs() { return NowNs() / 1000; }
  static void AdvanceNs(uint64_t ns);
  // For tests and the simulator: set the clock to a given reading.
  static void SetNs(uint64_t ns);
};

// Duration of one empty loop turn of the controller on the virtual clock.
inline constexpr uint64_t kLoopTurnNs = 10;

// `turns` empty loop turns.
void Pause(uint32_t turns);
void DelayUs(uint32_t us);
void DelayMs(uint32_t ms);

}  // namespace plat
