// Models of "HVL NAND Training", written from the scheme's definitions: the 22-bit spare code
// bit by bit, the RBA's table blocks, replacements, bit mask and bad-block table of a socket, and
// the pages of its table blocks over the image's pages.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "remap_model.h"

namespace remap_test::hvl_model {

constexpr uint32_t kHvl = 0x94;

// A and B words of a 256-byte chunk: bit t = XOR of the data bits whose index 8p + j has bit t set
// (A) or clear (B).
inline std::array<uint8_t, 4> ChunkModel(const uint8_t* c) {
  uint32_t a = 0, b = 0;
  for (uint32_t s = 0; s < 2048; ++s) {
    const uint32_t bit = (c[s / 8] >> (s % 8)) & 1u;
    for (uint32_t t = 0; t < 11; ++t) {
      if ((s >> t) & 1u) {
        a ^= bit << t;
      } else {
        b ^= bit << t;
      }
    }
  }
  return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
          static_cast<uint8_t>(b >> 8)};
}

// A socket's table blocks, next free block, replacements, bit mask and bad-block table.
struct Model {
  uint32_t t0, t1, next;
  std::map<uint32_t, uint32_t> repl;
  Bytes mask, bbt;
};
inline Model ModelOf(const Geometry& g, const std::vector<uint32_t>& bad, uint32_t bbt, uint32_t maskSize) {
  const uint32_t D = g.blocks;
  const uint32_t start = D - bbt - 2;
  Model m;
  m.t0 = D - 1;
  while (Contains(bad, m.t0)) --m.t0;
  m.t1 = m.t0 - 1;
  while (Contains(bad, m.t1)) --m.t1;
  m.mask.assign(maskSize, 0xFF);
  m.bbt.assign(bbt, 0xFF);
  uint32_t r = start, at = 0;
  for (uint32_t b : bad) {
    if (b >= start) {
      m.repl[b] = b;
      continue;
    }
    while (Contains(bad, r)) ++r;
    m.mask[b / 8] = static_cast<uint8_t>(m.mask[b / 8] & ~(1u << (b % 8)));
    m.repl[b] = r++;
    m.bbt[at++] = static_cast<uint8_t>(b);
    m.bbt[at++] = static_cast<uint8_t>(b >> 8);
  }
  m.next = r;
  return m;
}
// Page `page` of the table block standing for logical block `logical`, over the image's page.
inline Bytes TablePage(const Geometry& geo, const Bytes& image, const Model& m, uint32_t logical,
                       uint32_t page, uint32_t bbt) {
  Bytes buf = PageOf(geo, image, logical, page);
  const uint32_t main = geo.MainBytes();
  const uint32_t g = main / 2;
  const uint32_t n = (bbt + g - 1) / g;
  if (page != 0 && page != 3 && !(page >= 4 && page < 4 + n)) return buf;
  const bool x16 = geo.width == 16;
  if (x16)
    for (size_t k = 0; k < buf.size(); k += 2) std::swap(buf[k], buf[k + 1]);
  if (page == 0) {
    buf[12] = static_cast<uint8_t>(m.next);
    buf[13] = static_cast<uint8_t>(m.next >> 8);
  } else if (page == 3) {
    std::copy(m.mask.begin(), m.mask.end(), buf.begin());
  } else {
    const uint32_t k = page - 4;
    std::copy(m.bbt.begin() + g * k, m.bbt.begin() + std::min(g * (k + 1), bbt), buf.begin());
  }
  if (geo.main > 512) {
    for (uint32_t c = 0; c < 8; ++c) {
      const auto e = ChunkModel(buf.data() + 256 * c);
      std::copy(e.begin(), e.end(), buf.begin() + main + 16 * (c / 2) + 8 + 4 * (c % 2));
    }
  }
  if (x16)
    for (size_t k = 0; k < buf.size(); k += 2) std::swap(buf[k], buf[k + 1]);
  return buf;
}

}  // namespace remap_test::hvl_model
