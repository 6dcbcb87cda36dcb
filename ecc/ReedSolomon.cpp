// Systematic Reed-Solomon codes by parameters (see ReedSolomon.h).

#include "ecc/ReedSolomon.h"

#include <algorithm>
#include <stdexcept>

namespace ecc {

ReedSolomon::ReedSolomon(const RsParams& params) : m_params(params) {
  const uint32_t m = params.m_symbol_bits;
  // The shift demands that bit m is set and nothing lies above it: 0x211 >> 9 = 1 passes for m =
  // 9. With m at most 16, every field element fits a uint16_t.
  if (m < 3 || m > 16 || (params.m_prim_poly >> m) != 1u)
    throw std::invalid_argument("ReedSolomon: symbol size or polynomial out of range");
  m_n = (1u << m) - 1u;
  if (params.m_prim == 0 || params.m_prim >= m_n || params.m_fcr >= m_n || params.m_nroots == 0 ||
      params.m_nroots >= m_n)
    throw std::invalid_argument("ReedSolomon: fcr, prim or nroots out of range");

  m_exp.assign(2 * size_t{m_n}, 0);
  m_log.assign(size_t{m_n} + 1, 0);
  uint32_t x = 1;
  for (uint32_t i = 0; i < m_n; ++i) {
    // Returning to 1 before m_n steps means the powers of x repeat early, and m_log would then
    // miss some elements.
    if (i > 0 && x == 1) throw std::invalid_argument("ReedSolomon: polynomial is not primitive");
    m_exp[i] = static_cast<uint16_t>(x);
    m_exp[i + m_n] = static_cast<uint16_t>(x);
    m_log[x] = i;
    x <<= 1;
    // Reduces x^m by the polynomial: for m = 9 and 0x211, 256 doubles to 0x200, which becomes
    // 0x011.
    if ((x >> m) != 0) x ^= params.m_prim_poly;
  }

  // g(x) = product of (x + alpha^(prim * (fcr + i))); coefficient j of x^j.
  m_generator.assign(size_t{params.m_nroots} + 1, 0);
  m_generator[0] = 1;
  for (uint32_t i = 0; i < params.m_nroots; ++i) {
    // The product is formed in 64 bits because prim and fcr + i can each need 16 bits or more;
    // reducing it mod m_n afterwards keeps the right power.
    const uint16_t root = Exp(static_cast<uint32_t>((uint64_t{params.m_prim} * (params.m_fcr + i)) % m_n));
    // Multiplies g by (x + root) in place. Going down from the top leaves m_generator[j - 1] at
    // its old value when it is read. With roots 2 and 4, {1} becomes {2, 1} and then {8, 6, 1}.
    for (uint32_t j = i + 1; j > 0; --j)
      m_generator[j] = static_cast<uint16_t>(m_generator[j - 1] ^ Multiply(m_generator[j], root));
    m_generator[0] = Multiply(m_generator[0], root);
  }
  // Zero has no logarithm, so m_n stands for it: real logarithms end at m_n - 1.
  m_gen_log.resize(params.m_nroots);
  for (uint32_t j = 0; j < params.m_nroots; ++j)
    m_gen_log[j] = m_generator[j] == 0 ? m_n : m_log[m_generator[j]];

  // Rows of feedback products f * g[j] for every f, laid out as the register is (16-bit lanes,
  // x^(nroots-1) at the top of the last word), where they stay small (16 KiB for GF(2^10) with 8
  // parity symbols): a data symbol then costs one look-up and a shift of a few words.
  m_words = (params.m_nroots + 3) / 4;
  if (m_words <= kMaxLaneWords && (size_t{m_n} + 1) * m_words * 8 <= kMaxRowBytes) {
    // Unused lanes sit at the bottom, so that the highest coefficient is in the top lane for any
    // nroots. Six roots take 2 words with slack 2: g[0] goes to lane 2 and g[5] to lane 7.
    const uint32_t slack = 4 * m_words - params.m_nroots;
    m_rows.assign((size_t{m_n} + 1) * m_words, 0);
    // Row 0 stays zero, so a zero feedback symbol needs no special case in EncodeLanes.
    for (uint32_t f = 1; f <= m_n; ++f) {
      for (uint32_t j = 0; j < params.m_nroots; ++j) {
        const uint32_t lane = j + slack;
        m_rows[size_t{f} * m_words + lane / 4] |= uint64_t{Multiply(static_cast<uint16_t>(f), m_generator[j])}
                                                  << (16 * (lane % 4));
      }
    }
  }
}

uint16_t ReedSolomon::Multiply(uint16_t a, uint16_t b) const {
  // The tables cannot express zero: m_log[0] holds 0, the same as the logarithm of 1.
  if (a == 0 || b == 0) return 0;
  return m_exp[m_log[a] + m_log[b]];
}

// The division register in 16-bit lanes of W words, the top lane the coefficient of
// x^(nroots-1): each data symbol enters at the top.
template <uint32_t W, typename T>
void ReedSolomon::EncodeLanes(const T* data_p, size_t k, uint16_t* parity_p) const {
  uint64_t reg[W] = {};
  const uint64_t* rows = m_rows.data();
  for (size_t i = 0; i < k; ++i) {
    // The mask keeps the row index at or below m_n even if a data symbol has stray high bits.
    const uint32_t fb = (static_cast<uint32_t>(data_p[i]) ^ static_cast<uint32_t>(reg[W - 1] >> 48)) & m_n;
    // Shifts the register up one lane, top word first, so that each word takes the top lane of its
    // lower neighbour before that one moves.
    for (uint32_t w = W - 1; w > 0; --w) reg[w] = reg[w] << 16 | reg[w - 1] >> 48;
    reg[0] <<= 16;
    const uint64_t* row = rows + size_t{fb} * W;
    for (uint32_t w = 0; w < W; ++w) reg[w] ^= row[w];
  }
  const uint32_t slack = 4 * W - m_params.m_nroots;
  for (uint32_t j = 0; j < m_params.m_nroots; ++j) {
    const uint32_t lane = j + slack;
    parity_p[j] = static_cast<uint16_t>(reg[lane / 4] >> (16 * (lane % 4)));
  }
}

// Without rows: the register one symbol per stage, products by logarithms.
template <typename T>
void ReedSolomon::EncodeSymbols(const T* data_p, size_t k, uint16_t* parity_p) const {
  // The word count becomes a template argument, so the inner loops have a fixed length. Without
  // rows the value is 0, which leads to the loop below; rows exist for 8 words at most, so the
  // cases cover them.
  switch (m_rows.empty() ? 0 : m_words) {
    case 1:
      return EncodeLanes<1>(data_p, k, parity_p);
    case 2:
      return EncodeLanes<2>(data_p, k, parity_p);
    case 3:
      return EncodeLanes<3>(data_p, k, parity_p);
    case 4:
      return EncodeLanes<4>(data_p, k, parity_p);
    case 5:
      return EncodeLanes<5>(data_p, k, parity_p);
    case 6:
      return EncodeLanes<6>(data_p, k, parity_p);
    case 7:
      return EncodeLanes<7>(data_p, k, parity_p);
    case 8:
      return EncodeLanes<8>(data_p, k, parity_p);
    default:
      break;
  }
  const uint32_t r = m_params.m_nroots;
  // parity_p itself is the register here, cleared before any data is read; data overlapping it
  // would be lost.
  std::fill_n(parity_p, r, uint16_t{0});
  for (size_t i = 0; i < k; ++i) {
    const uint32_t fb = (static_cast<uint32_t>(data_p[i]) ^ parity_p[r - 1]) & m_n;
    // A zero feedback has no logarithm, and its products are all zero, so the step is a plain
    // shift.
    if (fb == 0) {
      for (uint32_t j = r - 1; j > 0; --j) parity_p[j] = parity_p[j - 1];
      parity_p[0] = 0;
      continue;
    }
    const uint32_t lf = m_log[fb];
    for (uint32_t j = r - 1; j > 0; --j) {
      // Both logarithms are below m_n, so their sum stays inside the doubled m_exp.
      const uint16_t term = m_gen_log[j] == m_n ? 0 : m_exp[lf + m_gen_log[j]];
      parity_p[j] = static_cast<uint16_t>(parity_p[j - 1] ^ term);
    }
    parity_p[0] = m_gen_log[0] == m_n ? 0 : m_exp[lf + m_gen_log[0]];
  }
}

void ReedSolomon::Encode(const uint16_t* data_p, size_t k, uint16_t* parity_p) const {
  EncodeSymbols(data_p, k, parity_p);
}

void ReedSolomon::EncodeBytes(const uint8_t* data_p, size_t k, uint16_t* parity_p) const {
  EncodeSymbols(data_p, k, parity_p);
}

namespace {

uint8_t ByteMask(size_t pos, const RsPacking& pack) {
  // Stream bit 10 lies in byte 1: mask 0x04 by default, 0x20 with m_msb_first.
  return static_cast<uint8_t>(1u << (pack.m_msb_first ? 7 - pos % 8 : pos % 8));
}

}  // namespace

void RsPack(const uint16_t* symbols_p, size_t count, uint32_t bits, const RsPacking& pack, uint8_t* out_p) {
  const uint32_t flip = pack.m_invert ? 1u : 0u;
  size_t pos = 0;
  auto put = [&](uint32_t bit) {
    uint8_t& byte = out_p[pos / 8];
    const uint8_t mask = ByteMask(pos++, pack);
    byte = static_cast<uint8_t>(bit != 0 ? byte | mask : byte & ~mask);
  };
  // Lead bits bypass flip, so they are 0 even with m_invert. Four of them before six 10-bit
  // symbols give 64 bits, exactly 8 bytes.
  for (uint32_t b = 0; b < pack.m_lead_bits; ++b) put(0);
  for (size_t n = 0; n < count; ++n) {
    const uint32_t sym = symbols_p[pack.m_high_first ? count - 1 - n : n];
    for (uint32_t b = 0; b < bits; ++b)
      put(((sym >> (pack.m_symbol_msb_first ? bits - 1 - b : b)) & 1u) ^ flip);
  }
}

void RsUnpack(const uint8_t* in_p, size_t count, uint32_t bits, const RsPacking& pack, uint16_t* symbols_p) {
  const uint32_t flip = pack.m_invert ? 1u : 0u;
  size_t pos = pack.m_lead_bits;
  for (size_t n = 0; n < count; ++n) {
    uint32_t sym = 0;
    for (uint32_t b = 0; b < bits; ++b, ++pos) {
      const uint32_t bit = ((in_p[pos / 8] & ByteMask(pos, pack)) != 0 ? 1u : 0u) ^ flip;
      sym |= bit << (pack.m_symbol_msb_first ? bits - 1 - b : b);
    }
    // Index and bit order mirror RsPack, so the same packing restores the symbols it was given.
    symbols_p[pack.m_high_first ? count - 1 - n : n] = static_cast<uint16_t>(sym);
  }
}

}  // namespace ecc
