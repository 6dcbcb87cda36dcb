// Slow models of binary BCH codes written from their definition, for the tests that check the
// BCH engine and the spare codes built on it: GF(2^m) from its primitive polynomial, the
// generator as the product of the minimal polynomials of alpha, alpha^3, .., alpha^(2t-1), and
// the remainder of a message divided by it one bit at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ecc_test {

// GF(2^m) by its primitive polynomial: exp[i] = alpha^i for i = 0 .. 2^m - 2 (twice over).
struct Field {
  uint32_t m, n;
  std::vector<uint32_t> exp, log;
  Field(uint32_t bits, uint32_t poly) : m(bits), n((1u << bits) - 1), exp(2 * n), log(n + 1) {
    uint32_t x = 1;
    for (uint32_t i = 0; i < n; ++i) {
      exp[i] = exp[i + n] = x;
      log[x] = i;
      x <<= 1;
      if ((x & (1u << m)) != 0) x ^= poly;
    }
  }
  uint32_t Mul(uint32_t a, uint32_t b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

// The generator's coefficients, g[i] of x^i: the product of (x + alpha^j) over every j of the
// cyclotomic cosets of 1, 3, .., 2t - 1.
inline std::vector<uint8_t> BchGeneratorModel(uint32_t m, uint32_t poly, uint32_t t) {
  const Field f(m, poly);
  std::vector<bool> used(f.n, false);
  std::vector<uint32_t> g = {1};
  for (uint32_t i = 1; i < 2 * t; i += 2) {
    for (uint32_t j = i; !used[j]; j = 2 * j % f.n) {
      used[j] = true;
      std::vector<uint32_t> h(g.size() + 1, 0);
      for (size_t k = 0; k < g.size(); ++k) {
        h[k + 1] ^= g[k];
        h[k] ^= f.Mul(g[k], f.exp[j]);
      }
      g = h;
    }
  }
  std::vector<uint8_t> out(g.size());
  for (size_t k = 0; k < g.size(); ++k) out[k] = static_cast<uint8_t>(g[k] & 1u);
  return out;
}

// The message bits in the order they enter the division: each byte from bit 7 down, or from
// bit 0 up.
inline std::vector<uint8_t> BitsMsbFirst(const uint8_t* d, size_t len) {
  std::vector<uint8_t> bits;
  bits.reserve(len * 8);
  for (size_t q = 0; q < len; ++q)
    for (int b = 7; b >= 0; --b) bits.push_back(static_cast<uint8_t>((d[q] >> b) & 1));
  return bits;
}
inline std::vector<uint8_t> BitsLsbFirst(const uint8_t* d, size_t len) {
  std::vector<uint8_t> bits;
  bits.reserve(len * 8);
  for (size_t q = 0; q < len; ++q)
    for (int b = 0; b < 8; ++b) bits.push_back(static_cast<uint8_t>((d[q] >> b) & 1));
  return bits;
}

// M(x) x^D mod g(x), D the degree of g, the first bit of `bits` the highest power of M;
// r[i] = coefficient of x^i.
inline std::vector<uint8_t> BchRemainderModel(const std::vector<uint8_t>& bits, const std::vector<uint8_t>& g) {
  const size_t deg = g.size() - 1;
  std::vector<uint8_t> r(deg, 0);
  for (uint8_t bit : bits) {
    const uint8_t fb = static_cast<uint8_t>(bit ^ r[deg - 1]);
    for (size_t i = deg - 1; i > 0; --i) r[i] = static_cast<uint8_t>(r[i - 1] ^ (fb & g[i]));
    r[0] = static_cast<uint8_t>(fb & g[0]);
  }
  return r;
}

// The remainder from its highest coefficient down into `bytes` bytes, each filled from bit 7
// (or from bit 0 when `lsb_first`); the bits past the remainder stay 0.
inline std::vector<uint8_t> PackFromTop(const std::vector<uint8_t>& r, size_t bytes, bool lsb_first = false) {
  std::vector<uint8_t> out(bytes, 0);
  for (size_t s = 0; s < r.size(); ++s)
    if (r[r.size() - 1 - s] != 0)
      out[s / 8] = static_cast<uint8_t>(out[s / 8] | (lsb_first ? 1u << (s % 8) : 0x80u >> (s % 8)));
  return out;
}

}  // namespace ecc_test
