#include "platform/bus/Clock.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<uint64_t> g_now_ns{0};
}

uint64_t VClock::NowNs() { return g_now_ns.load(std::memory_order_relaxed); }
// One operation runs at a time (the host's thread, or the module's own process between them), so
// the clock has one writer at a time: a plain load and store keeps every bus cycle cheap.
void VClock::AdvanceNs(uint64_t ns) {
  g_now_ns.store(g_now_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
}
void VClock::SetNs(uint64_t ns) { g_now_ns.store(ns, std::memory_order_relaxed); }

void Pause(uint32_t turns) { VClock::AdvanceNs(kLoopTurnNs * turns); }
void DelayUs(uint32_t us) { VClock::AdvanceNs(uint64_t{us} * 1000); }
void DelayMs(uint32_t ms) { VClock::AdvanceNs(uint64_t{ms} * 1000000); }

}  // namespace plat
