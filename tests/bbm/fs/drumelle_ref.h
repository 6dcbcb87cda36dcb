// Reference of the "Drumelle Bad Block Management" tests, written from the format's definition:
// the sector code by the register description of the code, and the system block a socket must
// receive. Shared by the in-process job tests and the nandprog job.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fs_test_util.h"

namespace drumelle_ref {

using Bytes = std::vector<uint8_t>;
using fs_test::PutLe32;

inline bool Listed(const std::vector<uint32_t>& bad, uint32_t b) {
  return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// GF(2^10) with x^10 + x^3 + 1, by shift and reduce.
inline uint16_t GfMul(uint16_t a, uint16_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 10; ++i) {
    if ((b >> i & 1u) != 0) r ^= static_cast<uint32_t>(a) << i;
  }
  for (int i = 19; i >= 10; --i) {
    if ((r >> i & 1u) != 0) r ^= 0x409u << (i - 10);
  }
  return static_cast<uint16_t>(r);
}

inline uint16_t Symbol(uint8_t b) {
  uint16_t s = 0;
  for (int i = 0; i < 8; ++i) s |= static_cast<uint16_t>((b >> i & 1u) << (9 - i));
  return s;
}

// The code as its register description states it, with the published generator coefficients.
inline std::array<uint8_t, 8> SlowParity(const uint8_t* bytes) {
  const uint16_t g[6] = {0x120, 0x1C7, 0x011, 0x3EE, 0x326, 0x03F};  // g0 .. g5
  uint16_t r[6] = {};
  for (int k = 0; k < 520; ++k) {
    const uint16_t f = Symbol(bytes[k]) ^ r[0];
    for (int i = 0; i < 5; ++i) r[i] = r[i + 1] ^ GfMul(g[5 - i], f);
    r[5] = GfMul(g[0], f);
  }
  uint64_t bits = 0;  // four zero bits, then R0..R5 each least significant bit first
  int n = 4;
  for (uint16_t v : r) {
    for (int i = 0; i < 10; ++i, ++n) bits |= static_cast<uint64_t>(v >> i & 1u) << (63 - n);
  }
  std::array<uint8_t, 8> out{};
  for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
  return out;
}

// The system block of a socket whose areas met `records` bad blocks, as it must be written.
inline Bytes SystemBlock(const std::array<std::vector<uint32_t>, 3>& records) {
  Bytes c(16384, 0xFF);
  const char* ver = "OKNFS_SYS_FAT_100S";
  std::memcpy(c.data(), ver, 19);
  std::memcpy(c.data() + 15872, ver, 19);
  const std::pair<size_t, uint32_t> words[] = {{512, 3},     {516, 13},    {520, 11},    {528, 65537},
                                               {532, 16},    {536, 6128},  {692, 65537}, {696, 6144},
                                               {700, 10240}, {856, 65537}, {860, 16384}, {864, 16384}};
  for (const auto& [at, v] : words) PutLe32(c, at, v);
  for (size_t p = 0; p < 3; ++p) {
    const size_t r = 2560 + 2048 * p;
    std::memcpy(c.data() + r, "OKNFS1S0", 8);
    std::memcpy(c.data() + r + 2040, "OKNFS1S0", 8);
    PutLe32(c, r + 8, static_cast<uint32_t>(records[p].size()));
    for (size_t k = 0; k < records[p].size(); ++k) PutLe32(c, r + 12 + 4 * k, records[p][k] << 4);
  }
  Bytes img(8 * 2112, 0xFF);
  for (size_t page = 0; page < 8; ++page) {
    Bytes sec[4];
    for (size_t k = 0; k < 4; ++k) {
      sec[k].assign(c.begin() + static_cast<long>(2048 * page + 512 * k),
                    c.begin() + static_cast<long>(2048 * page + 512 * k + 512));
      sec[k].resize(528, 0xFF);
    }
    if (page < 2) {
      std::copy_n(c.begin() + static_cast<long>(2048 * page + 2000), 4, sec[0].begin() + 512);
      std::fill_n(sec[3].begin() + (2048 - 3 * 528), 4, 0xFF);
    }
    for (size_t k = 0; k < 4; ++k) {
      uint8_t* o = img.data() + 2112 * page + 528 * k;
      for (size_t g = 0; g < 520; ++g) o[g] = sec[k][g - g % 4 + 3 - g % 4];
      const auto par = SlowParity(o);
      std::copy(par.begin(), par.end(), o + 520);
    }
  }
  return img;
}

}  // namespace drumelle_ref
