// Test-side models of the on-flash table formats, written from their definitions and never
// from the schemes' builders: the NFC controller's Reed-Solomon sector parity (a shift register
// over its own field tables), the Hamming spare codes bit by bit, the table pages as the target
// expects them, and a reader of the target driver's kind (signature and version at a place,
// two bits per block, every pair other than 11 bad).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bbt_model {

using Bytes = std::vector<uint8_t>;

// ---- Reed-Solomon model: GF(2^9), x^9 + x^4 + 1, the eight-register encoder ----
struct RsModel {
  uint32_t exp[511];
  uint32_t log[512];
  RsModel() {
    uint32_t v = 1;
    for (uint32_t i = 0; i < 511; ++i) {
      exp[i] = v;
      v <<= 1;
      if ((v & 0x200u) != 0) v ^= 0x211u;
    }
    log[0] = 0;
    for (uint32_t i = 1; i < 511; ++i) log[exp[i]] = i;
    log[1] = 511;
  }
  uint32_t E(uint32_t f, uint32_t x) const { return exp[(f + x) % 511]; }

  std::array<uint8_t, 9> Parity(const uint8_t* sector) const {
    Bytes in(sector, sector + 520);
    in[519] = 0xFF;
    for (uint8_t& b : in) b = static_cast<uint8_t>(~b);
    auto bit = [&](uint32_t s) { return (in[s / 8] >> (s % 8)) & 1u; };
    const uint32_t g[8] = {36, 427, 227, 130, 112, 121, 209, 400};  // g0..g7 as powers of alpha
    uint32_t r[8] = {};
    for (uint32_t k = 0; k < 462; ++k) {
      uint32_t s = 0;
      for (uint32_t j = 0; j < 9; ++j) s |= bit(9 * k + j) << j;
      const uint32_t f = log[s ^ r[7]];
      if (f == 0) {
        for (int i = 7; i > 0; --i) r[i] = r[i - 1];
        r[0] = 0;
        continue;
      }
      for (int i = 7; i > 0; --i) r[i] = r[i - 1] ^ E(f, g[i]);
      r[0] = E(f, g[0]);
    }
    std::array<uint8_t, 9> out{};
    uint32_t pos = 0;
    for (int i = 7; i >= 0; --i) {
      for (uint32_t j = 0; j < 9; ++j, ++pos)
        if ((r[i] >> j & 1u) != 0) out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | (1u << (pos % 8)));
    }
    for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
    return out;
  }
};

// ---- Hamming model: each check bit the complement of the XOR of the bits it covers ----
inline uint32_t Bit(const uint8_t* d, uint32_t i, uint32_t j) {
  return d[i] >> j & 1u;
}
inline uint32_t ModelColumns(const uint8_t* d, uint32_t n) {
  // CP0..CP5: bits 0,2,4,6 / 1,3,5,7 / 0,1,4,5 / 2,3,6,7 / 0..3 / 4..7.
  const uint8_t masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  uint32_t out = 0;
  for (uint32_t c = 0; c < 6; ++c) {
    uint32_t x = 1;
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < 8; ++j)
        if ((masks[c] >> j & 1u) != 0) x ^= Bit(d, i, j);
    out |= x << c;
  }
  return out;
}
inline uint32_t ModelLine(const uint8_t* d, uint32_t n, uint32_t k, uint32_t b) {
  uint32_t x = 1;
  for (uint32_t i = 0; i < n; ++i)
    if ((i >> k & 1u) == b)
      for (uint32_t j = 0; j < 8; ++j) x ^= Bit(d, i, j);
  return x;
}
inline uint32_t Model512(const uint8_t* d) {
  uint32_t code = 0;
  for (uint32_t k = 1; k <= 8; ++k)
    code |= ModelLine(d, 512, k, 0) << (2 * k - 2) | ModelLine(d, 512, k, 1) << (2 * k - 1);
  code |= ModelColumns(d, 512) << 16;
  code |= ModelLine(d, 512, 0, 0) << 22 | ModelLine(d, 512, 0, 1) << 23;
  return code;
}
inline uint32_t Model3(const uint8_t* d) {
  return ModelLine(d, 3, 1, 0) | ModelLine(d, 3, 1, 1) << 1 | ModelColumns(d, 3) << 2 |
         ModelLine(d, 3, 0, 0) << 8 | ModelLine(d, 3, 0, 1) << 9;
}

// The MECC code: two complemented 12-bit words (row parities of index bit k = 0 or 1, then the
// column parities under 0x55, 0x33, 0x0F or 0xAA, 0xCC, 0xF0), high byte first.
inline std::array<uint8_t, 4> ModelMecc(const uint8_t* d) {
  const uint8_t masks[2][3] = {{0x55, 0x33, 0x0F}, {0xAA, 0xCC, 0xF0}};
  uint32_t w[2] = {};
  for (uint32_t side = 0; side < 2; ++side) {
    for (uint32_t k = 0; k < 9; ++k) w[side] |= (ModelLine(d, 512, k, side) ^ 1u) << k;
    for (uint32_t m = 0; m < 3; ++m) {
      uint32_t x = 0;
      for (uint32_t i = 0; i < 512; ++i) x ^= static_cast<uint32_t>(__builtin_parity(d[i] & masks[side][m]));
      w[side] |= x << (9 + m);
    }
    w[side] = ~w[side] & 0xFFFu;
  }
  return {static_cast<uint8_t>(w[0] >> 8), static_cast<uint8_t>(w[0]), static_cast<uint8_t>(w[1] >> 8),
          static_cast<uint8_t>(w[1])};
}

// ---- i.MX51 BCH model: the division register of the code's definition, one bit at a time ----
// Generator texts, character i = coefficient of x^i.
inline const std::string kImx51Gen104 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011"
    "111101010001";
inline const std::string kImx51Gen52 = "11010101011000011101010111000010000011000100101000101";

// The data as 16-bit little-endian words, bit 15 first, each bit complemented, through a D-bit
// register r (f = b ^ r[D-1]; r[i] = r[i-1] ^ (f & g[i]); r[0] = f & g[0]); E = the complemented
// register shifted up by `fill` one-bits, stored as 16-bit words from the most significant down,
// low byte first.
inline Bytes Imx51Bch(const uint8_t* d, size_t n, const std::string& gen, uint32_t fill) {
  const size_t deg = gen.size() - 1;
  std::vector<int> r(deg, 0);
  auto feed = [&](int b) {
    const int f = b ^ r[deg - 1];
    for (size_t i = deg - 1; i >= 1; --i) r[i] = r[i - 1] ^ (f & (gen[i] - '0'));
    r[0] = f & (gen[0] - '0');
  };
  for (size_t w = 0; w < n; w += 2) {
    const uint32_t word = d[w] | uint32_t{d[w + 1]} << 8;
    for (int bit = 15; bit >= 0; --bit) feed(static_cast<int>((word >> bit) & 1u) ^ 1);
  }
  std::vector<int> e(deg + fill, 1);  // e[i] = bit i of E
  for (size_t i = 0; i < deg; ++i) e[i + fill] = r[i] ^ 1;
  Bytes out;
  for (size_t word = e.size() / 16; word-- > 0;) {
    for (size_t half = 0; half < 2; ++half) {
      uint8_t v = 0;
      for (size_t b = 0; b < 8; ++b) v = static_cast<uint8_t>(v | e[word * 16 + half * 8 + b] << b);
      out.push_back(v);
    }
  }
  return out;
}
inline Bytes Imx51Bch14(const uint8_t* d) {
  return Imx51Bch(d, 524, kImx51Gen104, 8);
}
inline Bytes Imx51Bch8(const uint8_t* d) {
  return Imx51Bch(d, 520, kImx51Gen52, 12);
}

inline void SwapPairs(Bytes& p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
}

enum class Code { RS, MECC };

// The table page in the sector format: 0xFF, table byte t at t + 16 (t / 512) with the pairs of
// the bad blocks cleared, signature and version at 512, the byte-pair swap on x16, then the
// parity of the sectors in `sectors` at 528 s + 519.
inline Bytes SectorPage(size_t pageBytes, bool mirror, const std::vector<uint32_t>& bad, bool x16,
                        const std::vector<uint32_t>& sectors, Code code = Code::RS) {
  Bytes p(pageBytes, 0xFF);
  const std::string sig = mirror ? "1tbB" : "Bbt0";
  std::copy(sig.begin(), sig.end(), p.begin() + 512);
  p[516] = 0x01;
  for (uint32_t n : bad) {
    const size_t t = n / 4;
    p[t + 16 * (t / 512)] &= static_cast<uint8_t>(~(3u << (2 * (n % 4))));
  }
  if (x16) SwapPairs(p);
  const RsModel rs;
  for (uint32_t s : sectors) {
    if (code == Code::RS) {
      const auto par = rs.Parity(p.data() + 528 * s);
      std::copy(par.begin(), par.end(), p.begin() + 528 * s + 519);
    } else {
      std::fill(p.begin() + 528 * s + 519, p.begin() + 528 * s + 528, 0xFF);
      const auto par = ModelMecc(p.data() + 528 * s);
      std::copy(par.begin(), par.end(), p.begin() + 528 * s + 519);
    }
  }
  return p;
}

// The Hamming-coded table page: `base` (a template page or 0xFF), bytes 0..S-1 the map, the
// signature at S, the byte-pair swap on x16, the codes of bytes 0..511 and S..S+2 at S+6..S+10.
inline Bytes HammingPage(Bytes p, uint32_t s, bool mirror, const std::vector<uint32_t>& bad, bool x16) {
  std::fill(p.begin(), p.begin() + s, 0xFF);
  const std::string sig = mirror ? "1tbB" : "Bbt0";
  std::copy(sig.begin(), sig.end(), p.begin() + s);
  p[s + 4] = 0x01;
  p[s + 5] = 0xFF;
  for (uint32_t n : bad) p[n / 4] &= static_cast<uint8_t>(~(3u << (2 * (n % 4))));
  if (x16) SwapPairs(p);
  const uint32_t m = Model512(p.data());
  const uint32_t c = Model3(p.data() + s);
  p[s + 6] = static_cast<uint8_t>(m);
  p[s + 7] = static_cast<uint8_t>(m >> 8);
  p[s + 8] = static_cast<uint8_t>(m >> 16);
  p[s + 9] = static_cast<uint8_t>(c);
  p[s + 10] = static_cast<uint8_t>(c >> 8 & 3u);
  return p;
}

// A reader of the target driver's kind: the page (as stored, swapped back on x16) carries
// `sig` and version 1 at sigAt; the table's bad blocks (pairs other than 11), or nothing.
inline std::optional<std::set<uint32_t>> ReadTable(Bytes p, bool x16, uint32_t sigAt, const std::string& sig,
                                                   bool sectorLayout, uint32_t blocks) {
  if (x16) SwapPairs(p);
  if (!std::equal(sig.begin(), sig.end(), p.begin() + sigAt) || p[sigAt + 4] != 0x01) return std::nullopt;
  std::set<uint32_t> bad;
  for (uint32_t n = 0; n < blocks; ++n) {
    const size_t t = n / 4;
    const size_t at = sectorLayout ? t + 16 * (t / 512) : t;
    if ((p[at] >> (2 * (n % 4)) & 3u) != 3u) bad.insert(n);
  }
  return bad;
}

}  // namespace bbt_model
