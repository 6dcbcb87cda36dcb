// Models of the reserved-block-area table family, written from the members' definitions: the
// spare codes bit by bit, each member's layout, the replacements and table blocks of a socket,
// its table page and the filler pages of the table blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "remap_model.h"
#include "tests/ecc/BchModel.h"

namespace remap_test::rba_model {

// The binary BCH generator (bit i = x^i) of the model, for codes of degree below 64.
inline uint64_t BchGeneratorModel(uint32_t m, uint32_t poly, uint32_t t) {
  const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(m, poly, t);
  uint64_t v = 0;
  for (size_t k = 0; k < g.size(); ++k) v |= static_cast<uint64_t>(g[k]) << k;
  return v;
}

// M(x) x^D mod G, the message bits most significant first, as D bits high first into bytes.
inline Bytes BchModel(const Bytes& msg, uint64_t gen, uint32_t deg, uint32_t padOnes) {
  uint64_t r = 0;
  const uint64_t top = uint64_t{1} << (deg - 1);
  const uint64_t mask = (uint64_t{1} << deg) - 1;
  for (uint8_t byte : msg)
    for (int b = 7; b >= 0; --b) {
      const bool fb = (((r & top) != 0) ^ ((byte >> b) & 1u)) != 0;
      r = (r << 1) & mask;
      if (fb) r ^= gen & mask;
    }
  Bytes out((deg + padOnes + 7) / 8, 0);
  for (uint32_t s = 0; s < deg + padOnes; ++s) {
    const uint32_t bit = s < deg ? (r >> (deg - 1 - s)) & 1u : 1u;
    out[s / 8] = static_cast<uint8_t>(out[s / 8] | bit << (7 - s % 8));
  }
  return out;
}

// RS over GF(2^10) (0x409), roots alpha^1 .. alpha^8, symbol by symbol; parity P0 .. P7 as a
// little-endian bit stream.
inline Bytes RsModel(const uint8_t* d, size_t k) {
  const ecc_test::Field f(10, 0x409);
  std::vector<uint32_t> g = {1};
  for (uint32_t i = 1; i <= 8; ++i) {
    std::vector<uint32_t> h(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      h[j + 1] ^= g[j];
      h[j] ^= f.Mul(g[j], f.exp[i]);
    }
    g = h;
  }
  std::vector<uint32_t> r(8, 0);  // r[i] = coefficient of x^i
  for (size_t n = 0; n < k; ++n) {
    const uint32_t fb = d[n] ^ r[7];
    for (int i = 7; i > 0; --i) r[i] = r[i - 1] ^ f.Mul(fb, g[i]);
    r[0] = f.Mul(fb, g[0]);
  }
  Bytes out(10, 0);
  for (uint32_t s = 0; s < 80; ++s)
    if ((r[s / 10] >> (s % 10)) & 1u) out[s / 8] = static_cast<uint8_t>(out[s / 8] | 1u << (s % 8));
  return out;
}

constexpr uint32_t kKrv25 = 0x113, kKrv22 = 0x118, kKrv14 = 0x115, kBcm = 0xc1, kBrisane = 0xda;

// What the test knows of a member's layout, from the member table.
struct Layout {
  uint32_t rbaStart, userStart, prog, countLimit, pairLimit, replTop;
  std::vector<uint32_t> tableLogical;
  uint32_t magic;
  bool bigEndian;
  uint32_t field;
  bool sector528;
  uint32_t id;
};

inline Layout LayoutOf(uint32_t id, uint32_t D, uint32_t mainBytes) {
  switch (id) {
    case kKrv25:
      return {1984, 0, 1978, 1976, 1984, D - 1, {1976, 1977}, 0x8192A5A7, true, 4, false, id};
    case kKrv22:
      return {3968, 0, 3954, 3952, 3968, D - 1, {3952, 3953}, 0x8192A5A7, true, 4, false, id};
    case kKrv14:
      return {960, 1, 960, 959, 960, D - 1, {959}, 0x8192A5A6, false, 4, true, id};
    case kBcm: {
      const uint32_t start = D - D / 1024 * 32;
      const uint32_t zone = start - (mainBytes <= 2048 ? 32 : 16);
      return {start, 0, start + 2, zone, zone, D - 1, {start, start + 1}, 0x8192A5A7, true, 4, false, id};
    }
    default: {
      const uint32_t start = D - D / 1024 * 20 - 2;
      return {start, 0, D, start, start, D - 3, {D - 2, D - 1}, 0x817E, false, 2, false, id};
    }
  }
}

// A socket's replacements (bad block -> its block), the count and redirect fields, the table
// blocks.
struct Model {
  std::map<uint32_t, uint32_t> repl;
  uint32_t count = 0, redirect = 0;
  std::vector<uint32_t> tables;
};
inline Model ModelOf(const Geometry& g, const Layout& l, const std::vector<uint32_t>& bad) {
  Model m;
  for (uint32_t b : bad) m.count += b < l.countLimit ? 1 : 0;
  uint32_t j = l.replTop;
  for (uint32_t b : bad) {
    if (b >= l.pairLimit) continue;
    while (Contains(bad, j)) {
      ++m.count;
      --j;
    }
    m.repl[b] = j--;
  }
  m.redirect = j;
  const uint32_t D = g.blocks;
  if (l.id == kKrv25 || l.id == kKrv22) {
    uint32_t a = l.countLimit;
    while (Contains(bad, a)) ++a;
    uint32_t b = l.rbaStart - 1;
    while (Contains(bad, b)) --b;
    m.tables = {a, b};
  } else if (l.id == kKrv14) {
    m.tables = {959};
  } else if (l.id == kBcm) {
    uint32_t a = l.pairLimit;
    while (Contains(bad, a)) ++a;
    uint32_t b = l.rbaStart - 1;
    while (Contains(bad, b)) --b;
    m.tables = {a, b};
  } else {
    m.tables = {D - 2, D - 1};
  }
  return m;
}
inline void Code(const Geometry& g, const Layout& l, Bytes& pg) {
  const uint32_t main = g.MainBytes();
  uint8_t* spare = pg.data() + main;
  for (uint32_t i = 0; i < main / 512; ++i) {
    Bytes msg(pg.begin() + 512 * i, pg.begin() + 512 * (i + 1));
    if (l.id == kBcm) {
      msg.insert(msg.end(), 9, 0xFF);
      const Bytes e = BchModel(msg, BchGeneratorModel(13, 0x201B, 4), 52, 4);
      std::copy(e.begin(), e.end(), spare + 16 * i + 9);
    } else if (l.id == kBrisane) {
      if (i == 0) {
        const auto h = HammingModel(pg.data());
        std::copy(h.begin(), h.end(), spare + 6);
      }
    } else {
      msg.insert(msg.end(), spare + 16 * i, spare + 16 * i + 9);
      const Bytes e = BchModel(msg, 0x1B98B3A06375B75ull, 56, 0);
      std::copy(e.begin(), e.end(), spare + 16 * i + 9);
    }
  }
}
inline Bytes TablePage(const Geometry& g, const Layout& l, const std::vector<uint32_t>& bad, const Model& m) {
  Bytes t;
  auto field = [&](uint32_t v) {
    for (uint32_t i = 0; i < l.field; ++i)
      t.push_back(static_cast<uint8_t>(v >> (l.bigEndian ? 8 * (l.field - 1 - i) : 8 * i)));
  };
  if (l.field == 2) {
    t = {0x81, 0x7E};
    field(m.count);
  } else {
    field(l.magic);
    field(m.count);
    field(m.redirect);
  }
  uint32_t pairs = 0;
  for (uint32_t b : bad)
    if (b < l.pairLimit) {
      field(b);
      field(m.repl.at(b));
      ++pairs;
    }
  if (l.field == 4) t.resize(t.size() + 8 * (bad.size() - pairs), 0);
  Bytes pg(g.PageBytes(), l.field == 2 ? 0xFF : 0x00);
  if (l.sector528) {
    for (size_t k = 0; k < t.size(); ++k) pg[k + 16 * (k / 512)] = t[k];
    for (size_t s = 0; s < pg.size() / 528; ++s) {
      std::fill_n(pg.begin() + 528 * s + 512, 16, 0xFF);
      const Bytes r = RsModel(pg.data() + 528 * s, 518);
      std::copy(r.begin(), r.end(), pg.begin() + 528 * s + 518);
    }
    return pg;
  }
  std::copy(t.begin(), t.end(), pg.begin());
  std::fill(pg.begin() + g.MainBytes(), pg.end(), 0xFF);
  Code(g, l, pg);
  return pg;
}
inline Bytes Filler(const Geometry& g, const Layout& l) {
  Bytes pg(g.PageBytes(), 0x00);
  if (l.sector528) {
    for (size_t s = 0; s < pg.size() / 528; ++s) {
      std::fill_n(pg.begin() + 528 * s + 512, 16, 0xFF);
      const Bytes r = RsModel(pg.data() + 528 * s, 518);
      std::copy(r.begin(), r.end(), pg.begin() + 528 * s + 518);
    }
    return pg;
  }
  std::fill(pg.begin() + g.MainBytes(), pg.end(), 0xFF);
  Code(g, l, pg);
  return pg;
}

// Whether logical block `lg` stands for a table block.
inline bool IsTableLogical(const Layout& l, uint32_t lg) {
  return std::find(l.tableLogical.begin(), l.tableLogical.end(), lg) != l.tableLogical.end();
}
// Whether logical block `lg` lies in the table zones or the RBA, which the member does not program.
inline bool Unprogrammed(const Layout& l, uint32_t lg) {
  return lg + l.userStart >= l.pairLimit || (l.id == kKrv14 && lg == 958);
}
// The block a programmed logical block lies on.
inline uint32_t PhysOf(const Layout& l, const Model& m, uint32_t lg) {
  const uint32_t b = lg + l.userStart;
  return m.repl.count(b) != 0 ? m.repl.at(b) : b;
}

}  // namespace remap_test::rba_model
