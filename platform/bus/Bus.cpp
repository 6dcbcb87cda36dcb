#include "platform/bus/Bus.h"

#include <atomic>

#include "platform/bus/Clock.h"

namespace plat {

namespace {
std::atomic<Bus*> g_bus{nullptr};

void Cycle() { VClock::AdvanceNs(kBusCycleNs); }
}  // namespace

void Bus::ReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = Read8(static_cast<BusAddr>(addr + i));
}

void Bus::WriteBlock(BusAddr addr, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) Write8(static_cast<BusAddr>(addr + i), src[i]);
}

uint32_t Bus::ReadSpr(uint32_t) { return 0; }

void BusAttach(Bus* bus) { g_bus.store(bus); }
Bus* BusGet() { return g_bus.load(); }

uint8_t BusRead8(BusAddr addr) {
  Cycle();
  Bus* b = g_bus.load();
  return b ? b->Read8(addr) : 0xFF;
}
uint16_t BusRead16(BusAddr addr) {
  Cycle();
  Bus* b = g_bus.load();
  return b ? b->Read16(addr) : 0xFFFF;
}
uint32_t BusRead32(BusAddr addr) {
  Cycle();
  Bus* b = g_bus.load();
  return b ? b->Read32(addr) : 0xFFFFFFFFu;
}
void BusWrite8(BusAddr addr, uint8_t value) {
  Cycle();
  if (Bus* b = g_bus.load()) b->Write8(addr, value);
}
void BusWrite16(BusAddr addr, uint16_t value) {
  Cycle();
  if (Bus* b = g_bus.load()) b->Write16(addr, value);
}
void BusWrite32(BusAddr addr, uint32_t value) {
  Cycle();
  if (Bus* b = g_bus.load()) b->Write32(addr, value);
}
void BusReadBlock(BusAddr addr, uint8_t* dst, size_t n) {
  // A block transfer moves 32 bits per bus cycle.
  VClock::AdvanceNs(kBusCycleNs * ((n + 3) / 4));
  if (Bus* b = g_bus.load()) {
    b->ReadBlock(addr, dst, n);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = 0xFF;
  }
}
void BusWriteBlock(BusAddr addr, const uint8_t* src, size_t n) {
  VClock::AdvanceNs(kBusCycleNs * ((n + 3) / 4));
  if (Bus* b = g_bus.load()) b->WriteBlock(addr, src, n);
}
uint32_t SprRead(uint32_t spr) {
  Bus* b = g_bus.load();
  return b ? b->ReadSpr(spr) : 0;
}

}  // namespace plat
