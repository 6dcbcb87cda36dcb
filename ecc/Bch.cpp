// Binary BCH codes by parameters (see Bch.h).

#include "ecc/Bch.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace ecc {

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = 0;
    for (uint32_t j = 0; j < 8; ++j) r |= ((v >> j) & 1u) << (7 - j);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

void SetBit(BchPoly& p, uint32_t i) {
  if (p.size() <= i / 64) p.resize(i / 64 + 1, 0);
  p[i / 64] |= uint64_t{1} << (i % 64);
}

// a(x) * b(x) over GF(2).
BchPoly Multiply(const BchPoly& a, const BchPoly& b) {
  const int da = BchPolyDegree(a);
  const int db = BchPolyDegree(b);
  if (da < 0 || db < 0) return {};
  BchPoly out(static_cast<size_t>(da + db) / 64 + 1, 0);
  for (int i = 0; i <= da; ++i) {
    if (BchPolyBit(a, static_cast<uint32_t>(i)) == 0) continue;
    for (int j = 0; j <= db; ++j) {
      if (BchPolyBit(b, static_cast<uint32_t>(j)) != 0) {
        const auto k = static_cast<uint32_t>(i + j);
        out[k / 64] ^= uint64_t{1} << (k % 64);
      }
    }
  }
  return out;
}

// One message bit into the aligned register (top bit = coefficient of x^(D-1)).
void StepBit(uint64_t* r, uint32_t words, const uint64_t* low_p, uint32_t in_bit) {
  const uint32_t fb = static_cast<uint32_t>(r[words - 1] >> 63) ^ in_bit;
  for (uint32_t k = words - 1; k > 0; --k) r[k] = r[k] << 1 | r[k - 1] >> 63;
  r[0] <<= 1;
  if (fb != 0)
    for (uint32_t k = 0; k < words; ++k) r[k] ^= low_p[k];
}

}  // namespace

int BchPolyDegree(const BchPoly& p) {
  for (size_t k = p.size(); k-- > 0;) {
    if (p[k] != 0) return static_cast<int>(64 * k) + 63 - std::countl_zero(p[k]);
  }
  return -1;
}

uint32_t BchPolyBit(const BchPoly& p, uint32_t i) {
  return i / 64 < p.size() ? static_cast<uint32_t>(p[i / 64] >> (i % 64)) & 1u : 0u;
}

BchPoly BchPolyFromHex(std::string_view hex) {
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  BchPoly p;
  uint32_t bit = 0;
  for (size_t k = hex.size(); k-- > 0; bit += 4) {
    const char c = hex[k];
    uint32_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      throw std::invalid_argument("BchPolyFromHex: not a hexadecimal digit");
    }
    for (uint32_t j = 0; j < 4; ++j)
      if (((v >> j) & 1u) != 0) SetBit(p, bit + j);
  }
  return p;
}

BchPoly BchPolyFromBitText(std::string_view text) {
  BchPoly p;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '1') {
      SetBit(p, static_cast<uint32_t>(i));
    } else if (text[i] != '0') {
      throw std::invalid_argument("BchPolyFromBitText: not a '0' or '1'");
    }
  }
  return p;
}

BchPoly BchGenerator(uint32_t m, uint32_t field_poly, uint32_t t) {
  if (m < 2 || m > 15 || t == 0 || (field_poly >> m) != 1u)
    throw std::invalid_argument("BchGenerator: field size, polynomial or t out of range");
  const uint32_t n = (1u << m) - 1u;
  std::vector<uint32_t> exp(n);
  std::vector<uint32_t> log(n + 1, 0);
  uint32_t x = 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0 && x == 1) throw std::invalid_argument("BchGenerator: polynomial is not primitive");
    exp[i] = x;
    log[x] = i;
    x <<= 1;
    if ((x >> m) != 0) x ^= field_poly;
  }
  auto mul = [&](uint32_t a, uint32_t b) -> uint32_t {
    return a == 0 || b == 0 ? 0 : exp[(log[a] + log[b]) % n];
  };

  BchPoly g{1};
  std::vector<bool> covered(n, false);
  for (uint32_t i = 1; i <= 2 * t; ++i) {
    const uint32_t e = i % n;
    if (covered[e]) continue;
    // Minimal polynomial of alpha^e: the product of (x + alpha^c) over e's cyclotomic coset.
    std::vector<uint32_t> mp{1};
    uint32_t c = e;
    do {
      covered[c] = true;
      std::vector<uint32_t> next(mp.size() + 1, 0);
      for (size_t k = 0; k < mp.size(); ++k) {
        next[k + 1] ^= mp[k];
        next[k] ^= mul(mp[k], exp[c]);
      }
      mp = std::move(next);
      c = (2 * c) % n;
    } while (c != e);
    BchPoly bits;
    for (size_t k = 0; k < mp.size(); ++k) {
      if (mp[k] > 1) throw std::invalid_argument("BchGenerator: minimal polynomial not binary");
      if (mp[k] == 1) SetBit(bits, static_cast<uint32_t>(k));
    }
    g = Multiply(g, bits);
  }
  return g;
}

Bch::Bch(const BchPoly& generator, BchStep step) : m_generator(generator) {
  const int degree = BchPolyDegree(m_generator);
  if (degree < 8 || degree > static_cast<int>(kMaxDegree))
    throw std::invalid_argument("Bch: generator degree out of range");
  m_degree = static_cast<uint32_t>(degree);
  m_generator.resize(m_degree / 64 + 1, 0);
  m_words = (m_degree + 63) / 64;
  m_slack = 64 * m_words - m_degree;
  m_word_step = step == BchStep::kWord32 && m_degree >= 32;

  // g(x) - x^D, aligned to the top of the register.
  uint64_t low[kMaxWords] = {};
  for (uint32_t i = 0; i < m_degree; ++i) {
    if (BchPolyBit(m_generator, i) != 0) {
      const uint32_t b = i + m_slack;
      low[b / 64] |= uint64_t{1} << (b % 64);
    }
  }

  // Table 0: a byte fed into the empty register; table k: table k - 1 followed by 8 zero bits.
  const uint32_t tables = m_word_step ? 4 : 1;
  for (uint32_t k = 0; k < tables; ++k) {
    m_tables[k].assign(256 * size_t{m_words}, 0);
    for (uint32_t v = 0; v < 256; ++v) {
      uint64_t r[kMaxWords] = {};
      if (k == 0) {
        for (uint32_t j = 8; j-- > 0;) StepBit(r, m_words, low, (v >> j) & 1u);
      } else {
        std::copy_n(&m_tables[k - 1][v * m_words], m_words, r);
        for (uint32_t j = 0; j < 8; ++j) StepBit(r, m_words, low, 0);
      }
      std::copy_n(r, m_words, &m_tables[k][v * m_words]);
    }
  }
}

// The division step: the register words are named one by one (the loops over them are expanded
// for W), so the compiler keeps them in scalar registers and each step is a few shifts and the
// XOR of the looked-up entries.
namespace {

// Word K of the register shifted up by S bits (0 < S < 64), with the bits from word K - 1.
template <uint32_t W, uint32_t S, uint32_t K>
[[gnu::always_inline]] inline uint64_t ShiftedWord(const uint64_t (&r)[W]) {
  if constexpr (K == 0) {
    return r[0] << S;
  } else {
    return r[K] << S | r[K - 1] >> (64 - S);
  }
}

// r = (r << 32) XOR e3 XOR e2 XOR e1 XOR e0, word W - 1 first.
template <uint32_t W, size_t... J>
[[gnu::always_inline]] inline void Step32(uint64_t (&r)[W], const uint64_t* e3, const uint64_t* e2,
                                          const uint64_t* e1, const uint64_t* e0, std::index_sequence<J...>) {
  ((r[W - 1 - J] = ShiftedWord<W, 32, W - 1 - J>(r) ^ (e3[W - 1 - J] ^ e2[W - 1 - J]) ^
                   (e1[W - 1 - J] ^ e0[W - 1 - J])),
   ...);
}

// r = (r << 8) XOR e, word W - 1 first.
template <uint32_t W, size_t... J>
[[gnu::always_inline]] inline void Step8(uint64_t (&r)[W], const uint64_t* e, std::index_sequence<J...>) {
  ((r[W - 1 - J] = ShiftedWord<W, 8, W - 1 - J>(r) ^ e[W - 1 - J]), ...);
}

}  // namespace

template <uint32_t W>
void Bch::UpdateWords(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in) const {
  uint64_t r[W];
  std::copy_n(reg.m_w.begin(), W, r);
  const uint32_t xor_mask = in.m_invert ? 0xFFu : 0u;
  const size_t swap = in.m_swap16 ? 1u : 0u;
  auto byte_at = [&](size_t i) -> uint32_t {
    size_t at = i ^ swap;
    if (at >= n) at = i;  // an odd last byte has no partner
    const uint32_t b = in.m_lsb_first ? kReverse[data_p[at]] : data_p[at];
    return b ^ xor_mask;
  };

  size_t i = 0;
  if (m_word_step) {
    const uint64_t* t0 = m_tables[0].data();
    const uint64_t* t1 = m_tables[1].data();
    const uint64_t* t2 = m_tables[2].data();
    const uint64_t* t3 = m_tables[3].data();
    auto step = [&](uint32_t bytes) __attribute__((always_inline)) {
      const uint32_t top = static_cast<uint32_t>(r[W - 1] >> 32) ^ bytes;
      Step32<W>(r, t3 + (top >> 24) * W, t2 + ((top >> 16) & 0xFFu) * W, t1 + ((top >> 8) & 0xFFu) * W,
                t0 + (top & 0xFFu) * W, std::make_index_sequence<W>{});
    };
    if (swap == 0 && !in.m_lsb_first) {
      // Bytes in order, most significant bit first: four bytes are one big-endian load.
      const uint32_t xor4 = xor_mask * 0x01010101u;
      for (; i + 4 <= n; i += 4) {
        const uint8_t* p = data_p + i;
        step((uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]) ^ xor4);
      }
    } else if (swap == 0) {
      for (; i + 4 <= n; i += 4) {
        const uint8_t* p = data_p + i;
        step((uint32_t{kReverse[p[0]]} << 24 | uint32_t{kReverse[p[1]]} << 16 |
              uint32_t{kReverse[p[2]]} << 8 | kReverse[p[3]]) ^
             xor_mask * 0x01010101u);
      }
    } else {
      for (; i + 4 <= n; i += 4) {
        step(byte_at(i) << 24 | byte_at(i + 1) << 16 | byte_at(i + 2) << 8 | byte_at(i + 3));
      }
    }
  }
  const uint64_t* t0 = m_tables[0].data();
  for (; i < n; ++i) {
    const uint32_t top = static_cast<uint32_t>(r[W - 1] >> 56) ^ byte_at(i);
    Step8<W>(r, t0 + top * W, std::make_index_sequence<W>{});
  }
  std::copy_n(r, W, reg.m_w.begin());
}

void Bch::Update(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in) const {
  switch (m_words) {
    case 1:
      return UpdateWords<1>(reg, data_p, n, in);
    case 2:
      return UpdateWords<2>(reg, data_p, n, in);
    case 3:
      return UpdateWords<3>(reg, data_p, n, in);
    case 4:
      return UpdateWords<4>(reg, data_p, n, in);
    case 5:
      return UpdateWords<5>(reg, data_p, n, in);
    case 6:
      return UpdateWords<6>(reg, data_p, n, in);
    case 7:
      return UpdateWords<7>(reg, data_p, n, in);
    default:
      return UpdateWords<8>(reg, data_p, n, in);
  }
}

BchPoly Bch::Remainder(const Reg& reg) const {
  BchPoly p(m_degree / 64 + 1, 0);
  for (uint32_t i = 0; i < m_degree; ++i) {
    const uint32_t b = i + m_slack;
    if (((reg.m_w[b / 64] >> (b % 64)) & 1u) != 0) p[i / 64] |= uint64_t{1} << (i % 64);
  }
  return p;
}

size_t Bch::PackedBytes(const BchPacking& pack) const {
  return (size_t{m_degree} + pack.m_pad_bits + 7) / 8;
}

void Bch::Pack(const Reg& reg, const BchPacking& pack, uint8_t* out_p) const {
  if (pack.m_pad_bits > kMaxPadBits) throw std::invalid_argument("Bch: too many pad bits");
  const size_t bytes = PackedBytes(pack);
  // Packed in stream order first; the byte transforms are undone on the bytes kept from out_p.
  std::array<uint8_t, (kMaxDegree + kMaxPadBits) / 8> s;
  std::copy_n(out_p, bytes, s.begin());
  auto transform = [&](bool forward) {
    if (forward && pack.m_reverse_bytes) std::reverse(s.begin(), s.begin() + bytes);
    if (pack.m_swap16)
      for (size_t k = 0; k + 1 < bytes; k += 2) std::swap(s[k], s[k + 1]);
    if (!forward && pack.m_reverse_bytes) std::reverse(s.begin(), s.begin() + bytes);
  };
  transform(false);

  const uint32_t total = m_degree + pack.m_pad_bits;
  const uint32_t pad_value = pack.m_pad_ones ? 1u : 0u;
  const uint32_t parity_xor = pack.m_invert ? 1u : 0u;
  for (uint32_t pos = 0; pos < total; ++pos) {
    uint32_t bit;
    const uint32_t p = pack.m_pad_front ? pos - pack.m_pad_bits : pos;
    if (pack.m_pad_front ? pos < pack.m_pad_bits : pos >= m_degree) {
      bit = pad_value;
    } else {
      const uint32_t coef = pack.m_high_first ? m_degree - 1 - p : p;
      const uint32_t b = coef + m_slack;
      bit = (static_cast<uint32_t>(reg.m_w[b / 64] >> (b % 64)) & 1u) ^ parity_xor;
    }
    const auto mask = static_cast<uint8_t>(1u << (pack.m_msb_first ? 7 - pos % 8 : pos % 8));
    uint8_t& byte = s[pos / 8];
    byte = static_cast<uint8_t>(bit != 0 ? byte | mask : byte & ~mask);
  }

  transform(true);
  std::copy_n(s.begin(), bytes, out_p);
}

void Bch::Encode(const uint8_t* data_p, size_t n, const BchInput& in, const BchPacking& pack,
                 uint8_t* out_p) const {
  Reg reg = Begin();
  Update(reg, data_p, n, in);
  Pack(reg, pack, out_p);
}

}  // namespace ecc
