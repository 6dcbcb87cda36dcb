// Models of the Monahans relocation-table family, written from the family's definitions: the
// spare codes bit by bit, the replacements from the pool, the 'N','R' table page of a socket and
// the block each logical block lies on.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "ecc/Monahans_BCH.h"
#include "remap_model.h"

namespace remap_test::monahans_model {

// 6-byte code: words per width, even / odd code over bits 2c / 2c + 1, the 22 terms E then O.
inline std::array<uint8_t, 6> Mon6Model(const uint8_t* d, uint32_t width) {
  uint32_t cpz[2][3] = {}, cpo[2][3] = {}, rpz[2][8] = {}, rpo[2][8] = {};
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t w = width == 1 ? d[2 * i] | d[2 * i + 1] << 8 : d[2 * i] << 8 | d[2 * i + 1];
    for (uint32_t code = 0; code < 2; ++code) {
      uint32_t row = 0;
      for (uint32_t c = 0; c < 8; ++c) {
        const uint32_t bit = (w >> (2 * c + code)) & 1u;
        row ^= bit;
        for (uint32_t k = 0; k < 3; ++k) ((c >> k) & 1u ? cpo : cpz)[code][k] ^= bit;
      }
      for (uint32_t k = 0; k < 8; ++k) ((i >> k) & 1u ? rpo : rpz)[code][k] ^= row;
    }
  }
  std::vector<uint32_t> bits;
  auto term = [&](uint32_t(*a)[3], uint32_t(*b)[8], uint32_t k) {
    for (uint32_t code = 0; code < 2; ++code) bits.push_back(a != nullptr ? a[code][k] : b[code][k]);
  };
  for (uint32_t k = 0; k < 3; ++k) term(cpz, nullptr, k);
  for (uint32_t k = 0; k < 8; ++k) term(nullptr, rpz, k);
  for (uint32_t k = 0; k < 3; ++k) term(cpo, nullptr, k);
  for (uint32_t k = 0; k < 8; ++k) term(nullptr, rpo, k);
  std::array<uint8_t, 6> out{};
  for (size_t n = 0; n < bits.size(); ++n) out[n / 8] = static_cast<uint8_t>(out[n / 8] | bits[n] << (n % 8));
  return out;
}

// 3-byte code of 256 bytes from its definition.
inline std::array<uint8_t, 3> Compute256Model(const uint8_t* d) {
  uint32_t a = 0, b = 0, c = 0, e = 0, f = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    if (__builtin_popcount(d[i]) % 2 == 1) {
      a ^= i;
      b ^= 255 - i;
    }
    c ^= d[i];
  }
  for (uint32_t k = 0; k < 8; ++k)
    if ((c >> k) & 1u) {
      e ^= k;
      f ^= 7 - k;
    }
  auto il = [](uint32_t x, uint32_t y, int hi, int n) {  // x_hi y_hi x_hi-1 .. , n pairs
    uint32_t v = 0;
    for (int k = hi; k > hi - n; --k) v = v << 2 | ((x >> k) & 1u) << 1 | ((y >> k) & 1u);
    return v;
  };
  return {static_cast<uint8_t>(~il(a, b, 7, 4)), static_cast<uint8_t>(~il(a, b, 3, 4)),
          static_cast<uint8_t>(~(il(e, f, 2, 3) << 2))};
}
inline std::array<uint8_t, 6> Mon23Model(const uint8_t* d) {
  std::array<uint8_t, 6> out{};
  for (int h = 0; h < 2; ++h) {
    Bytes c(d + 256 * h, d + 256 * h + 256);
    for (size_t k = 0; k < 256; k += 2) std::swap(c[k], c[k + 1]);
    const auto r = Compute256Model(c.data());
    std::copy(r.begin(), r.end(), out.begin() + 3 * h);
  }
  return out;
}

constexpr uint32_t kMon = 0x6c, kAtmel = 0xc9, kInternal = 0xe6, kInternalV2 = 0xe9, kBch = 0xf8,
                   kBoot = 0xe1;

struct Pool {
  uint32_t n;
  uint32_t top;    // downward: replacements counted down from top - 1
  uint32_t start;  // upward
  bool down = true;
};

// The replacement of the j-th bad block: the (j+1)-th good pool block from the top down (or the
// start up); none when the pool has no more.
inline std::vector<uint32_t> ModelRepl(const std::vector<uint32_t>& bad, const Pool& p) {
  std::vector<uint32_t> out;
  for (size_t j = 0; j < bad.size(); ++j) {
    uint32_t seen = 0, r = 0xFFFFFFFF;
    for (uint32_t k = 0; k < p.n; ++k) {
      const uint32_t b = p.down ? p.top - 1 - k : p.start + k;
      if (Contains(bad, b)) continue;
      if (seen++ == j) {
        r = b;
        break;
      }
    }
    out.push_back(r);
  }
  return out;
}

struct Member {
  uint32_t id;
  bool ecc_byte_swap = false;
  uint32_t sw_blocks = 1;
};

// The table page of one socket as the family lays it out over the image's last page of block 0
// (`image`): the table, the image's bytes behind it, the member's spare code when `code`.
inline Bytes ModelPage(const Member& m, const std::vector<uint32_t>& bad, const Pool& p, bool code,
                       uint32_t width, uint32_t main, const Bytes& image) {
  Bytes pg(image.size(), 0xFF);
  auto le = [&](size_t at, uint32_t v) {
    pg[at] = static_cast<uint8_t>(v);
    pg[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  pg[0] = 'N', pg[1] = 'R';
  le(2, static_cast<uint32_t>(bad.size()));
  const std::vector<uint32_t> r = ModelRepl(bad, p);
  const uint32_t bottom = p.down ? p.top - p.n : p.start;
  for (size_t j = 0; j < bad.size(); ++j) {
    le(4 + 4 * j, bad[j]);
    le(6 + 4 * j, bad[j] >= bottom ? 0xFFFF : r[j]);
  }
  const size_t tb = 4 * p.n + 4;
  if (width == 16)
    for (size_t k = 0; k < tb; k += 2) std::swap(pg[k], pg[k + 1]);
  std::copy(image.begin() + static_cast<long>(tb), image.end(), pg.begin() + static_cast<long>(tb));
  if (!code) return pg;
  uint8_t* spare = pg.data() + main;
  const bool x16 = width == 16;
  auto put6 = [&](uint32_t j, const std::array<uint8_t, 6>& e, bool ex) {
    for (uint32_t i = 0; i < 6; ++i) spare[40 + 6 * j + i] = e[ex ? i ^ 1 : i];
  };
  uint32_t id = m.id;
  if (id == kInternalV2) id = m.sw_blocks > 0 ? kMon : kInternal;
  for (uint32_t j = 0; j < main / 512; ++j) {
    if (id == kMon) put6(j, Mon6Model(pg.data() + 512 * j, x16 ? 2 : 1), x16);
    if (id == kAtmel) put6(j, Mon23Model(pg.data() + 512 * j), x16 && !m.ecc_byte_swap);
    if (id == kInternal) std::fill_n(spare + 16 * j + 8, 8, 0xFF);
  }
  if (id == kBch || id == kBoot) {
    Bytes in(pg.begin(), pg.begin() + 2080);
    if (x16 && id == kBch)
      for (size_t k = 0; k < in.size(); k += 2) std::swap(in[k], in[k + 1]);
    uint8_t e[30];
    CalBootRomEcc(in.data(), e);
    for (uint32_t i = 0; i < 30; ++i) spare[32 + (x16 ? i ^ 1 : i)] = e[29 - i];
  }
  return pg;
}

// The block logical block `l` lies on: its replacement when it is bad, itself otherwise.
inline uint32_t PhysOf(const std::vector<uint32_t>& bad, const Pool& p, uint32_t l) {
  const std::vector<uint32_t> r = ModelRepl(bad, p);
  for (size_t j = 0; j < bad.size(); ++j)
    if (bad[j] == l) return r[j];
  return l;
}

}  // namespace remap_test::monahans_model
