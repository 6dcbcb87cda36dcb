// Register handles built from the 32-bit bus addresses the host answers.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/bus/Bus.h"

namespace plat {

template <typename T>
class Reg {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>,
                "registers are 8, 16 or 32 bits wide");

 public:
  constexpr Reg() = default;
  constexpr explicit Reg(BusAddr addr) : m_addr(addr) {}

  constexpr BusAddr Addr() const { return m_addr; }
  constexpr bool IsNull() const { return m_addr == 0; }

  T Read() const {
    if constexpr (std::is_same_v<T, uint8_t>)
      return BusRead8(m_addr);
    else if constexpr (std::is_same_v<T, uint16_t>)
      return BusRead16(m_addr);
    else
      return BusRead32(m_addr);
  }
  void Write(T value) const {
    if constexpr (std::is_same_v<T, uint8_t>)
      BusWrite8(m_addr, value);
    else if constexpr (std::is_same_v<T, uint16_t>)
      BusWrite16(m_addr, value);
    else
      BusWrite32(m_addr, value);
  }
  // Read-modify-write of the bits meant; the other bits are kept.
  void Set(T bits) const { Write(static_cast<T>(Read() | bits)); }
  void Clear(T bits) const { Write(static_cast<T>(Read() & static_cast<T>(~bits))); }
  void Assign(T mask, T value) const {
    Write(static_cast<T>((Read() & static_cast<T>(~mask)) | (value & mask)));
  }

 private:
  BusAddr m_addr = 0;
};

using Reg8 = Reg<uint8_t>;
using Reg16 = Reg<uint16_t>;
using Reg32 = Reg<uint32_t>;

// The upper half of a 32-bit register accessed as a 16-bit register (big-endian bus).
inline Reg16 UpperHalf(const Reg32& r) {
  return Reg16(r.Addr());
}
inline Reg16 LowerHalf(const Reg32& r) {
  return Reg16(r.Addr() + 2);
}

// Interrupt masking has nothing to mask here; the guard marks the critical sections.
class IrqGuard {
 public:
  IrqGuard() = default;
  IrqGuard(const IrqGuard&) = delete;
  IrqGuard& operator=(const IrqGuard&) = delete;
};

}  // namespace plat
