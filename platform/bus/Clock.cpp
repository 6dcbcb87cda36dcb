/*
 * Sets the clock outright and turns microsecond and millisecond delays into nanosecond advances.
 */
#include "platform/bus/Clock.h"

namespace plat {

void VClock::SetNs(uint64_t ns) {
  detail::g_now_ns.store(ns, std::memory_order_relaxed);
}

void DelayUs(uint32_t us) {
  // Widened before multiplying, as 32 bits would overflow from 4,294,968 us on.
  VClock::AdvanceNs(uint64_t{us} * 1000);
}
void DelayMs(uint32_t ms) {
  VClock::AdvanceNs(uint64_t{ms} * 1000000);
}

}  // namespace plat
