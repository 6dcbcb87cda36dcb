// Reference of the FlashFX map-page tests, written from the page's definition: odd parity, the
// software ECC by its column table and line words, the map page of a reserve, and a job fixture
// on the remap fixture's devices.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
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

// The reserve of a FlashFX area of n blocks with r reserve blocks at its top for one socket's
// bad blocks (ascending, in area numbering): the map entries, where copy 0 of the map page goes
// (copy 1 one block up), and the replacement of each bad block below the reserve.
struct Reserve {
  std::vector<uint32_t> entries;  // entry k for block n - 1 - k, the reserve's r entries
  uint32_t copy_base = 0;
  std::vector<std::pair<uint32_t, uint32_t>> moved;  // {bad block, replacement}
};
inline Reserve PlaceReserve(uint32_t n, uint32_t r, const std::vector<uint32_t>& bad) {
  Reserve res;
  res.entries.assign(r, 0xFFFFFFFFu);
  const uint32_t start = n - r;
  for (uint32_t b : bad)
    if (b >= start) res.entries[n - 1 - b] = 0x7FFFFFFEu;
  uint32_t upper = n - 1;
  for (uint32_t k = 0; k + 2 < r; ++k) {
    if (res.entries[k] != 0xFFFFFFFFu || res.entries[k + 1] != 0xFFFFFFFFu) continue;
    res.entries[k] = res.entries[k + 1] = 0x7FFFFFFFu;
    upper = n - 1 - k;
    break;
  }
  res.copy_base = upper - 1;
  uint32_t c = n - 1;
  for (uint32_t b : bad) {
    if (b >= start) continue;
    while (res.entries[n - 1 - c] != 0xFFFFFFFFu) --c;
    res.moved.emplace_back(b, c);
    res.entries[n - 1 - c] = b | 0x80000000u;
    --c;
  }
  // Entries below the last one in use stay free and are not listed.
  while (!res.entries.empty() && res.entries.back() == 0xFFFFFFFFu) res.entries.pop_back();
  return res;
}

// The 4.1 copy page of a composite's FlashFX area of `n` blocks (default settings) as the
// composite sends it: the map page, its software ECC in the spare, and the composite's eight
// spare bytes.
inline Bytes CompositeCopyPage(uint32_t n, uint32_t pages, const std::vector<uint32_t>& entries, int copy) {
  MapPage m;
  const uint32_t r = n * 24 / 1024;
  m.blocks = n - r;
  m.erase = static_cast<uint32_t>(std::countr_zero(2048u * pages));
  m.reserve = r;
  m.entries.assign(504, 0xFFFFFFFFu);
  std::copy(entries.begin(), entries.end(), m.entries.begin());
  Bytes p = BuildMapPage(m, copy);
  const uint32_t ecc = SlowDclEcc(p.data(), 512);
  for (uint32_t at : {2048u + 12, 2048u + 8}) {
    p[at] = static_cast<uint8_t>(ecc >> 14);
    p[at + 1] = static_cast<uint8_t>(ecc >> 6);
    p[at + 2] = static_cast<uint8_t>(ecc << 2 | 3);
  }
  const uint8_t head[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};  // over the status byte too
  std::copy(head, head + 8, p.begin() + 2048);
  return p;
}

}  // namespace flashfx_ref
