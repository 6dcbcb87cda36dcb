#include "platform/bus/Bus.h"

#include <atomic>

#include "platform/bus/Clock.h"

namespace plat {

void Bus::ReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = Read8(static_cast<BusAddr>(addr + i));
}

void Bus::WriteBlock(BusAddr addr, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) Write8(static_cast<BusAddr>(addr + i), src[i]);
}

uint32_t Bus::ReadSpr(uint32_t) {
  return 0;
}

void BusAttach(Bus* bus) {
  detail::g_bus.store(bus);
}
Bus* BusGet() {
  return detail::g_bus.load();
}

void BusReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  // A block transfer moves 32 bits per bus cycle.
  VClock::AdvanceNs(kBusCycleNs * ((n + 3) / 4));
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
uint32_t SprRead(uint32_t spr) {
  Bus* b = detail::g_bus.load();
  return b ? b->ReadSpr(spr) : 0;
}

}  // namespace plat
