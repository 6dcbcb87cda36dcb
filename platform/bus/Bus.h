// The controller's 32-bit bus as the module sees it: registers and board memory are reached only
// through 32-bit bus addresses, never through raw pointers. The simulated board implements Bus;
// the module uses the free functions and Reg<T> below, which also advance the virtual clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/bus/Clock.h"

namespace plat {

using BusAddr = uint32_t;

// Duration of one bus access on the virtual clock.
inline constexpr uint64_t kBusCycleNs = 25;

class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t Read8(BusAddr addr) = 0;
  virtual uint16_t Read16(BusAddr addr) = 0;
  virtual uint32_t Read32(BusAddr addr) = 0;
  virtual void Write8(BusAddr addr, uint8_t value) = 0;
  virtual void Write16(BusAddr addr, uint16_t value) = 0;
  virtual void Write32(BusAddr addr, uint32_t value) = 0;
  // Block transfers copy bytes in bus address order (the controller's memory order). The
  // defaults move one byte per access; a board may do better.
  virtual void ReadBlock(BusAddr addr, uint8_t* dst, size_t n);
  virtual void WriteBlock(BusAddr addr, const uint8_t* src, size_t n);
  // Runs: a sequence of single accesses of one shape, made in order, each with its bus cycle on
  // the virtual clock before it (a run advances the clock itself, as the Bus* functions do for a
  // single access) and loop turns where a loop would pause. The defaults make the single
  // accesses; a board may take a run in fewer steps where that changes nothing it answers or
  // keeps, the clock's reading after the run included.
  // n 16-bit writes of values[0], ..., values[n - 1] to addr (a data port).
  virtual void WriteRun16(BusAddr addr, const uint16_t* values, size_t n);
  // n pairs of a 16-bit write of values[k] to wr and a 16-bit read of rd. Answers the OR of the
  // values read.
  virtual uint16_t WriteReadRun16(BusAddr wr, BusAddr rd, const uint16_t* values, size_t n);
  // 32-bit reads of addr until one answers a value with no bit of mask set, at most max reads,
  // `turns` loop turns between two reads. Answers the last value read (0 when max is 0) and, in
  // *reads when given, the number of reads.
  virtual uint32_t PollRun32(BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads);
  // The same with 16-bit reads.
  virtual uint16_t PollRun16(BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max, uint32_t* reads);
  // The processor's special-purpose registers (not bus accesses; 638 is the internal memory
  // map base). Answers 0 for registers the board does not model.
  virtual uint32_t ReadSpr(uint32_t spr);
};

namespace detail {
// The attached bus. Kept here so that the per-access functions below inline.
inline std::atomic<Bus*> g_bus{nullptr};
}  // namespace detail

// The process-wide bus of the board the module runs on (null until a board is attached).
void BusAttach(Bus* bus);
Bus* BusGet();

// Accesses through the attached bus. Each one is one bus cycle on the virtual clock. Without an
// attached bus reads answer all ones and writes are dropped (a module running with no board).
inline uint8_t BusRead8(BusAddr addr) {
  VClock::AdvanceNs(kBusCycleNs);
  Bus* b = detail::g_bus.load();
  return b ? b->Read8(addr) : 0xFF;
}
inline uint16_t BusRead16(BusAddr addr) {
  VClock::AdvanceNs(kBusCycleNs);
  Bus* b = detail::g_bus.load();
  return b ? b->Read16(addr) : 0xFFFF;
}
inline uint32_t BusRead32(BusAddr addr) {
  VClock::AdvanceNs(kBusCycleNs);
  Bus* b = detail::g_bus.load();
  return b ? b->Read32(addr) : 0xFFFFFFFFu;
}
inline void BusWrite8(BusAddr addr, uint8_t value) {
  VClock::AdvanceNs(kBusCycleNs);
  if (Bus* b = detail::g_bus.load()) b->Write8(addr, value);
}
inline void BusWrite16(BusAddr addr, uint16_t value) {
  VClock::AdvanceNs(kBusCycleNs);
  if (Bus* b = detail::g_bus.load()) b->Write16(addr, value);
}
inline void BusWrite32(BusAddr addr, uint32_t value) {
  VClock::AdvanceNs(kBusCycleNs);
  if (Bus* b = detail::g_bus.load()) b->Write32(addr, value);
}
void BusReadBlock(BusAddr addr, uint8_t* dst, size_t n);
void BusWriteBlock(BusAddr addr, const uint8_t* src, size_t n);
// Runs through the attached bus (see Bus): the same accesses as the single functions in a loop.
void BusWriteRun16(BusAddr addr, const uint16_t* values, size_t n);
uint16_t BusWriteReadRun16(BusAddr wr, BusAddr rd, const uint16_t* values, size_t n);
uint32_t BusPollRun32(BusAddr addr, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads = nullptr);
uint16_t BusPollRun16(BusAddr addr, uint16_t mask, uint32_t turns, uint32_t max, uint32_t* reads = nullptr);
uint32_t SprRead(uint32_t spr);

}  // namespace plat
