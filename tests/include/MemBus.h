// A memory-backed bus for tests: a big-endian byte map (bytes never written read as 0) and a
// settable special-purpose register file. Peek/Poke reach the memory without bus cycles.
#pragma once

#include <cstdint>
#include <map>

#include "platform/bus/Bus.h"

namespace testing_support {

class MemBus : public plat::Bus {
 public:
  uint8_t Read8(plat::BusAddr a) override { return Byte(a); }
  uint16_t Read16(plat::BusAddr a) override { return static_cast<uint16_t>(Byte(a) << 8 | Byte(a + 1)); }
  uint32_t Read32(plat::BusAddr a) override { return uint32_t{Read16(a)} << 16 | Read16(a + 2); }
  void Write8(plat::BusAddr a, uint8_t v) override { m_mem[a] = v; }
  void Write16(plat::BusAddr a, uint16_t v) override {
    m_mem[a] = static_cast<uint8_t>(v >> 8);
    m_mem[a + 1] = static_cast<uint8_t>(v);
  }
  void Write32(plat::BusAddr a, uint32_t v) override {
    Write16(a, static_cast<uint16_t>(v >> 16));
    Write16(a + 2, static_cast<uint16_t>(v));
  }
  uint32_t ReadSpr(uint32_t spr) override {
    auto it = m_spr.find(spr);
    return it == m_spr.end() ? 0 : it->second;
  }

  void SetSpr(uint32_t spr, uint32_t v) { m_spr[spr] = v; }
  uint16_t Peek16(plat::BusAddr a) { return Read16(a); }
  uint32_t Peek32(plat::BusAddr a) { return Read32(a); }
  void Poke16(plat::BusAddr a, uint16_t v) { Write16(a, v); }
  void Poke32(plat::BusAddr a, uint32_t v) { Write32(a, v); }
  size_t BytesWritten() const { return m_mem.size(); }

 private:
  uint8_t Byte(plat::BusAddr a) {
    auto it = m_mem.find(a);
    return it == m_mem.end() ? 0 : it->second;
  }
  std::map<plat::BusAddr, uint8_t> m_mem;
  std::map<uint32_t, uint32_t> m_spr;
};

// Attaches a bus for the lifetime of the guard.
class BusAttachment {
 public:
  explicit BusAttachment(plat::Bus* bus) { plat::BusAttach(bus); }
  ~BusAttachment() { plat::BusAttach(nullptr); }
  BusAttachment(const BusAttachment&) = delete;
  BusAttachment& operator=(const BusAttachment&) = delete;
};

}  // namespace testing_support
