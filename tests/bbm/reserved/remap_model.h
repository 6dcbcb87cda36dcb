// What the models of the remap-table schemes share, apart from the fixtures that run the jobs:
// the geometry, a page of an image laid out in blocks, the bad-block list helpers and the
// 512-byte Hamming code of the schemes' spare areas.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/stdnand/JobGeometry.h"

namespace remap_test {

using Geometry = stdnand_test::JobGeometry;
using Bytes = std::vector<uint8_t>;

// Page `page` of block `blk` of an image laid out in blocks of the geometry.
inline Bytes PageOf(const Geometry& g, const Bytes& img, uint32_t blk, uint32_t page) {
  const size_t pb = g.PageBytes();
  const size_t at = (static_cast<size_t>(blk) * g.pages + page) * pb;
  return Bytes(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + pb));
}

// The bad blocks of a list in ascending order (the order the scan reports them in).
inline std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}
inline bool Contains(const std::vector<uint32_t>& v, uint32_t b) {
  return std::find(v.begin(), v.end(), b) != v.end();
}

// The 512-byte Hamming code of the remap schemes' spare areas, bit by bit, complemented: LP(2k) / LP(2k+1)
// over the bytes whose index has bit k clear / set, CP(2m) / CP(2m+1) over the bits whose index has bit m
// clear / set.
inline std::array<uint8_t, 3> HammingModel(const uint8_t* d) {
  uint32_t lp[18] = {}, cp[6] = {};
  for (uint32_t p = 0; p < 512; ++p)
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t bit = (d[p] >> j) & 1u;
      for (uint32_t k = 0; k < 9; ++k) lp[2 * k + ((p >> k) & 1u)] ^= bit;
      for (uint32_t m = 0; m < 3; ++m) cp[2 * m + ((j >> m) & 1u)] ^= bit;
    }
  uint32_t b0 = 0, b1 = 0;
  for (uint32_t b = 0; b < 8; ++b) {
    b0 |= lp[b] << b;
    b1 |= lp[8 + b] << b;
  }
  const uint32_t b2 =
      lp[16] | lp[17] << 1 | cp[0] << 2 | cp[1] << 3 | cp[2] << 4 | cp[3] << 5 | cp[4] << 6 | cp[5] << 7;
  return {static_cast<uint8_t>(~b0), static_cast<uint8_t>(~b1), static_cast<uint8_t>(~b2)};
}

}  // namespace remap_test
