// Reference models of the MTK spare codes and layouts, written from their definition for the
// tests: a brute-force parity oracle and the layout tables.
#pragma once

#include <cstdint>
#include <vector>

#include "fs_test_util.h"

namespace mtk_ref {

// Computes MTK spare codes by brute force: one pass over the data folds its set bits into a parity
// pair per address bit, and three packers arrange those pairs into 4-, 3- or 2-byte codes. The
// spare builder copies the caller's spare, then overlays the codes at offsets chosen by version,
// page size and header flag.
struct Oracle {
  uint32_t even = 0, odd = 0, all = 0;
};
inline Oracle Parity(const uint8_t* d, uint32_t n, uint32_t levels) {
  Oracle o;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t b = 0; b < 8; ++b) {
      if ((d[i] >> b & 1u) == 0) continue;
      const uint32_t a = 8 * i + b;
      o.all ^= 1;
      // Address bit k picks the half: a lone set bit 2 of byte 1 has a = 10, so with 4 levels odd
      // is 0b1010 and even 0b0101.
      for (uint32_t k = 0; k < levels; ++k) {
        if ((a >> k & 1u) != 0) {
          o.odd ^= 1u << k;
        } else {
          o.even ^= 1u << k;
        }
      }
    }
  }
  return o;
}
inline uint32_t Bit(uint32_t v, uint32_t k) {
  return v >> k & 1u;
}

// The three codes from the definition, bit by bit.
inline std::vector<uint8_t> RefEcc512(const uint8_t* d) {
  const Oracle o = Parity(d, 512, 12);
  // Stored uninverted, so all-0x00 and all-0xFF data both give four zero bytes.
  return {static_cast<uint8_t>(o.even & 0xFF), static_cast<uint8_t>(o.even >> 8 & 0xF),
          static_cast<uint8_t>(o.odd & 0xFF), static_cast<uint8_t>(o.odd >> 8 & 0xF)};
}
inline std::vector<uint8_t> RefEcc256(const uint8_t* d) {
  const Oracle o = Parity(d, 256, 11);
  uint8_t b0 = 0, b1 = 0, b2 = 0;
  // Parities are inverted here; all-zero data gives 7F F7 FF, as bit 7 of b0 and bit 3 of b1 stay
  // 0.
  for (uint32_t k = 4; k <= 10; ++k) b0 |= static_cast<uint8_t>((Bit(o.even, k) ^ 1) << (k - 4));
  for (uint32_t k = 8; k <= 10; ++k) b1 |= static_cast<uint8_t>((Bit(o.odd, k) ^ 1) << (k - 8));
  for (uint32_t k = 0; k <= 3; ++k) b1 |= static_cast<uint8_t>((Bit(o.even, k) ^ 1) << (k + 4));
  for (uint32_t k = 0; k <= 7; ++k) b2 |= static_cast<uint8_t>((Bit(o.odd, k) ^ 1) << k);
  return {b0, b1, b2};
}
inline std::vector<uint8_t> RefEcc8(const uint8_t* d) {
  const Oracle o = Parity(d, 8, 6);
  // Bit 6 of b0 holds the inverted overall parity, while bit 6 of b1 is constantly 1.
  uint8_t b0 = static_cast<uint8_t>((o.all ^ 1) << 6), b1 = 0x40;
  for (uint32_t k = 0; k < 6; ++k) {
    b0 |= static_cast<uint8_t>((Bit(o.even, k) ^ 1) << k);
    b1 |= static_cast<uint8_t>((Bit(o.odd, k) ^ 1) << k);
  }
  return {b0, b1};
}

struct LayoutCase {
  const char* name;
  uint32_t version;
  bool header;
  uint32_t main_bytes, spare_bytes;
  // Read only for 2048-byte pages with a header.
  uint32_t header_sectors;
  bool header_value;
};

// The spare the layout tables give for `page` (main area, then the spare as the caller left it).
inline std::vector<uint8_t> RefSpare(const LayoutCase& c, const std::vector<uint8_t>& page, uint32_t value) {
  std::vector<uint8_t> sp(page.begin() + c.main_bytes, page.end());
  const bool large = c.main_bytes == 2048;
  const uint32_t sectors = large ? (c.header ? c.header_sectors : 4) : 1;
  auto put = [&](size_t at, const std::vector<uint8_t>& v) {
    for (size_t k = 0; k < v.size(); ++k) sp[at + k] = v[k];
  };
  if (c.version == 1) {
    for (uint32_t i = 0; i < sectors; ++i) {
      const size_t at = c.header ? (large ? 16 * i + 8 : 0) : (large ? 44 + 4 * i : 8);
      put(at, RefEcc512(page.data() + 512 * i));
    }
    if (c.header) {
      if (c.header_value) fs_test::PutLe32(sp, large ? 4 : 12, value);
    } else {
      uint32_t sum = 0;
      // Runs after the codes are placed, because the sum covers them; the last two bytes are left
      // out, as they receive the sum.
      for (size_t k = 0; k + 2 < sp.size(); k += 2) sum += sp[k] | sp[k + 1] << 8;
      fs_test::PutLe16(sp, sp.size() - 2, sum & 0xFFFF);
    }
  } else {
    for (uint32_t i = 0; i < sectors; ++i) {
      const size_t seg = large ? 16 * i : 0;
      put(seg + 8, RefEcc256(page.data() + 512 * i));
      put(seg + 11, RefEcc256(page.data() + 512 * i + 256));
      // Covers the segment's first 8 bytes, which the codes at 8 to 13 leave untouched.
      if (c.header) put(seg + 14, RefEcc8(sp.data() + seg));
    }
  }
  return sp;
}

}  // namespace mtk_ref
