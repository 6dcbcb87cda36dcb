/*
 * Supplies the default runs and block transfers of Bus as loops over its single accesses, and the
 * free functions that pass such calls to the attached bus. For runs and polls the bus method
 * advances the clock, and the free function does so only when no bus is attached; block transfers
 * are charged in the free function either way.
 */
#include "platform/bus/Bus.h"

#include <atomic>

#include "platform/bus/Clock.h"

namespace plat {

namespace {

// The poll loop of PollRun32 and PollRun16 over one read (the bus cycle is charged here).
template <typename F>
uint32_t PollLoop(F&& read, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads) {
  uint32_t value = 0;
  uint32_t n = 0;
  while (n < max) {
    VClock::AdvanceNs(kBusCycleNs);
    value = read();
    ++n;
    // The loop leaves before the pause, so no pause follows the last read. With max 3, turns 10
    // and a bit that stays set, it takes 3 * 25 + 2 * 1000 = 2075 ns.
    if ((value & mask) == 0 || n == max) break;
    Pause(turns);
  }
  if (reads != nullptr) *reads = n;
  return value;
}

}  // namespace

void Bus::ReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = Read8(static_cast<BusAddr>(addr + i));
}

void Bus::WriteBlock(BusAddr addr, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) Write8(static_cast<BusAddr>(addr + i), src[i]);
}

void Bus::WriteRun16(BusAddr addr, const uint16_t* values, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    VClock::AdvanceNs(kBusCycleNs);
    Write16(addr, values[k]);
  }
}

uint16_t Bus::WriteReadRun16(BusAddr wr, BusAddr rd, const uint16_t* values, size_t n) {
  uint16_t any = 0;
  for (size_t k = 0; k < n; ++k) {
    VClock::AdvanceNs(kBusCycleNs);
    Write16(wr, values[k]);
    VClock::AdvanceNs(kBusCycleNs);
    any = static_cast<uint16_t>(any | Read16(rd));
  }
  return any;
}

uint32_t Bus::PollRun32(BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads) {
  // Calls Read32 directly, not BusRead32, because PollLoop has already charged the bus cycle.
  return PollLoop([this, addr] { return Read32(addr); }, mask, turns, max, reads);
}

uint16_t Bus::PollRun16(BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max, uint32_t* reads) {
  return static_cast<uint16_t>(
      PollLoop([this, addr] { return uint32_t{Read16(addr)}; }, mask, turns, max, reads));
}

uint32_t Bus::ReadSpr(uint32_t) {
  return 0;
}

void BusAttach(Bus* bus) {
  // Only the pointer is kept, so the bus must outlive its attachment; null detaches it.
  detail::g_bus.store(bus);
}
Bus* BusGet() {
  return detail::g_bus.load();
}

void BusReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  // A block transfer moves 32 bits per bus cycle.
  VClock::AdvanceNs(kBusCycleNs * ((n + 3) / 4));
  // The charge above rounds up: 5 bytes cost (5 + 3) / 4 = 2 cycles, 50 ns.
  if (Bus* b = detail::g_bus.load()) {
    b->ReadBlock(addr, dst, n);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = 0xFF;
  }
}
void BusWriteBlock(BusAddr addr, const uint8_t* src, size_t n) {
  VClock::AdvanceNs(kBusCycleNs * ((n + 3) / 4));
  if (Bus* b = detail::g_bus.load()) b->WriteBlock(addr, src, n);
}
void BusWriteRun16(BusAddr addr, const uint16_t* values, size_t n) {
  if (Bus* b = detail::g_bus.load()) {
    b->WriteRun16(addr, values, n);
  } else {
    VClock::AdvanceNs(kBusCycleNs * n);
  }
}
uint16_t BusWriteReadRun16(BusAddr wr, BusAddr rd, const uint16_t* values, size_t n) {
  if (Bus* b = detail::g_bus.load()) return b->WriteReadRun16(wr, rd, values, n);
  VClock::AdvanceNs(2 * kBusCycleNs * n);
  // One pair is enough to make the OR all ones; without pairs nothing was read.
  return n != 0 ? 0xFFFF : 0;
}
uint32_t BusPollRun32(BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads) {
  if (Bus* b = detail::g_bus.load()) return b->PollRun32(addr, mask, turns, max, reads);
  // All ones never clears a non-zero mask, so the poll runs to max and takes its full time, as
  // with a device that stays busy.
  return PollLoop([] { return 0xFFFFFFFFu; }, mask, turns, max, reads);
}
uint16_t BusPollRun16(BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max, uint32_t* reads) {
  if (Bus* b = detail::g_bus.load()) return b->PollRun16(addr, mask, turns, max, reads);
  return static_cast<uint16_t>(PollLoop([] { return 0xFFFFu; }, mask, turns, max, reads));
}
uint32_t SprRead(uint32_t spr) {
  Bus* b = detail::g_bus.load();
  return b ? b->ReadSpr(spr) : 0;
}

}  // namespace plat
