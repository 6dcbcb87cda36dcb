// Reference of the FlashFX map-page tests, written from the page's definition: odd parity, the
// software ECC by its column table and line words, the map page of a reserve, and a job fixture
// on the remap fixture's devices.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "fs_test_util.h"

namespace flashfx_ref {

using Bytes = std::vector<uint8_t>;

// `bit` set so that the field holds an odd number of ones.
inline uint32_t OddParity(uint32_t v, int bit) {
  v &= ~(1u << bit);
  return (std::popcount(v) % 2 == 0) ? v | 1u << bit : v;
}

// The column table entry of byte v, bit by bit.
inline uint8_t CpEntry(uint32_t v) {
  auto b = [v](int k) { return (v >> k) & 1u; };
  uint32_t r = 0;
  r |= (b(0) ^ b(2) ^ b(4) ^ b(6)) << 0;
  r |= (b(1) ^ b(3) ^ b(5) ^ b(7)) << 1;
  r |= (b(0) ^ b(1) ^ b(4) ^ b(5)) << 2;
  r |= (b(2) ^ b(3) ^ b(6) ^ b(7)) << 3;
  r |= (b(0) ^ b(1) ^ b(2) ^ b(3)) << 4;
  r |= (b(4) ^ b(5) ^ b(6) ^ b(7)) << 5;
  r |= static_cast<uint32_t>(std::popcount(v) & 1) << 6;
  return static_cast<uint8_t>(r);
}

// The software ECC as its definition computes it: column word and the two line words.
inline uint32_t SlowDclEcc(const uint8_t* d, uint32_t n) {
  uint32_t c = 0xFF, o = 0xFFFFFFFFu, e = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t t = CpEntry(d[i]);
    c ^= t;
    if ((t & 0x40) != 0) {
      o ^= i;
      e ^= ~i;
    }
  }
  uint32_t r = c & 0x3F;
  for (int k = 0; k <= 12; ++k) {
    r |= ((e >> k) & 1u) << (6 + 2 * k);
    if (7 + 2 * k < 32) r |= ((o >> k) & 1u) << (7 + 2 * k);
  }
  return r;
}

struct MapPage {
  uint32_t main = 2048;
  uint32_t spare = 64;
  uint32_t width = 8;
  uint32_t blocks = 0;  // field value before parity
  uint32_t erase = 0;   // erase-block code before parity
  uint32_t pageField = 2048;
  uint32_t reserve = 0;           // R
  std::vector<uint32_t> entries;  // entry k for block N - 1 - k; the rest free
};

// Copy `copy` of the map page, in the page buffer's order.
inline Bytes BuildMapPage(const MapPage& m, int copy) {
  Bytes p(m.main + m.spare, 0xFF);
  const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  for (int k = 0; k < 8; ++k) p[k] = sig[k];
  const uint32_t blocks = OddParity(m.blocks, 31);
  const uint32_t erase = OddParity(m.erase, 15) & 0xFFFF;
  const uint32_t reserve = OddParity(m.reserve & 0xFFFF, 15) & 0xFFFF;
  fs_test::PutLe32(p, 8, blocks);
  fs_test::PutLe16(p, 12, erase);
  fs_test::PutLe16(p, 14, copy == 0 ? 0 : 0xFFFF);
  fs_test::PutLe32(p, 16, blocks);
  fs_test::PutLe16(p, 20, erase);
  fs_test::PutLe16(p, 22, m.pageField);
  fs_test::PutLe16(p, 26, reserve);
  fs_test::PutLe16(p, 28, reserve);
  for (size_t k = 0; k < m.entries.size(); ++k) fs_test::PutLe32(p, 32 + 4 * k, m.entries[k]);
  if (m.width == 16)
    for (uint32_t k = 0; k < m.main; k += 2) std::swap(p[k], p[k + 1]);
  return p;
}

inline void Swap16(Bytes& p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
}

}  // namespace flashfx_ref
