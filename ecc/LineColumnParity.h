// Line and column parities of a buffer: the sums every single-error-correcting "Hamming" spare
// code of NAND software ECC is packed from.
//
// Every data bit of the buffer has an address A. The engine returns
//   m_addr   = the XOR of the addresses of all set bits, and
//   m_parity = the parity of all bits (1 when an odd number of bits is set).
// For an address bit k, P1(k) = bit k of m_addr is the XOR of all data bits whose address has bit
// k = 1, and P0(k) = P1(k) XOR m_parity the XOR of those with bit k = 0. A code that stores both
// P0 and P1 of every address bit corrects one flipped bit: the XOR of the stored and the
// recomputed sums then has one bit of each pair set, and the P1 bits spell the flipped bit's
// address.
//
// Address form (LcpForm). Buffer byte q, bit j (0 = least significant) has the address
//   A = 8 * (q XOR m_byte_xor) + j,
// and m_unit_bits low address bits give the bit inside a unit (the "column"), the bits above them
// the unit's index (the "line"):
//   kLcpBytes            bytes:                        A = 8q + j,         column = 3 bits
//   kLcpWordsLowFirst    16-bit words, low byte first: A = 16u + c,        column = 4 bits
//   kLcpWordsHighFirst   16-bit words, high byte first (the page-buffer order of a x16 device)
//   kLcpGroupsLowFirst   32-bit groups, low byte first: A = 32w + c,       column = 5 bits
//   kLcpGroupsHighFirst  32-bit groups, high byte first (a little-endian controller's words read
//                        through a big-endian bus)
// and any other {unit_bits, byte_xor} pair, such as {3, 3}: byte addresses with the bytes of each
// 32-bit group taken in reverse order.
//
// How a scheme writes its line/column code as a packing of the sums:
//   - HammingPairs(bits) is the value V with bit 2k+1 = P1(a(k)) and bit 2k = P0(a(k)), where
//     a(k) = (k + unit bits) mod bits: pairs 0.. carry the line bits LP0, LP1, LP2, .., the last
//     unit-bits pairs the column bits CP0..CP(2 * unit bits - 1). Over 512 bytes in byte form
//     (bits = 12) V = CP5 CP4 CP3 CP2 CP1 CP0 LP17 .. LP0, bit 23 first, the value of the
//     3-byte code of `EccGen3`: bytes V[7:0], V[15:8], V[23:16] (complemented where stored
//     inverted).
//   - A 256-byte SmartMedia-style code: bits = 11 (8 line bits, 3 column bits); V[7:0] and
//     V[15:8] are the two line-parity bytes LP7..LP0 and LP15..LP8, V[21:16] << 2 the column
//     byte CP5..CP0 followed by two fill bits; each byte complemented.
//   - A 16-bit word form over 512 bytes (256 words): kLcpWordsHighFirst (or LowFirst), bits =
//     12, so pairs 0..7 carry the word index and pairs 8..11 the bit of the word.
//   - Codes that keep only one member of a pair, complement, rotate or order the pairs otherwise
//     take P0(k), P1(k), Pairs(first, count), Line() and Column() and place the bits themselves.
//   - A per-byte column-parity table entry of byte v (as in `kEccColumnParityTable`) is
//     parity | Pairs(0, 3) << 2 of the sums of the single byte v.
//   - A code over an interleave of the data (for example the even bits of 16-bit words) runs the
//     engine on the bit plane the caller has split off.
//
// The buffer is read as little-endian 64-bit words with the word index bits accumulated by
// XOR, so a 512-byte sector costs about one load and a few XORs per 8 bytes. n up to 2^28 bytes;
// any length and alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/bus/ByteOrder.h"

namespace ecc {

struct LcpForm {
  uint32_t m_unit_bits;  // column bits of an address: 3 bytes, 4 16-bit words, 5 32-bit groups
  uint32_t m_byte_xor;   // buffer byte q is byte q XOR this of the address order
};

inline constexpr LcpForm kLcpBytes{3, 0};
inline constexpr LcpForm kLcpWordsLowFirst{4, 0};
inline constexpr LcpForm kLcpWordsHighFirst{4, 1};
inline constexpr LcpForm kLcpGroupsLowFirst{5, 0};
inline constexpr LcpForm kLcpGroupsHighFirst{5, 3};

struct LcpSums {
  uint32_t m_addr = 0;    // XOR of the addresses of all set bits
  uint32_t m_parity = 0;  // parity of all bits, 0 or 1
  uint32_t m_unit_bits = 3;

  // XOR of the bits whose address has bit k = 1 (P1) and = 0 (P0).
  constexpr uint32_t P1(uint32_t k) const { return (m_addr >> k) & 1u; }
  constexpr uint32_t P0(uint32_t k) const { return P1(k) ^ m_parity; }

  // The address parts: the XOR of the in-unit bit numbers and of the unit indices of all set bits.
  constexpr uint32_t Column() const { return m_addr & ((1u << m_unit_bits) - 1u); }
  constexpr uint32_t Line() const { return m_addr >> m_unit_bits; }

  // Bit 2i+1 = P1(first + i), bit 2i = P0(first + i), for i = 0..count-1 (count <= 16).
  constexpr uint32_t Pairs(uint32_t first, uint32_t count) const {
    const uint32_t mask = count >= 16 ? 0xFFFFu : (1u << count) - 1u;
    const uint32_t ones = (m_addr >> first) & mask;
    const uint32_t zeros = ones ^ (m_parity != 0 ? mask : 0u);
    return Spread(ones) << 1 | Spread(zeros);
  }

  // The pairs of address bits 0..bits-1 with the line bits first (see the header comment);
  // bits <= 16 and bits > m_unit_bits.
  constexpr uint32_t HammingPairs(uint32_t bits) const {
    const uint32_t line_bits = bits - m_unit_bits;
    return Pairs(m_unit_bits, line_bits) | Pairs(0, m_unit_bits) << (2 * line_bits);
  }

 private:
  // Bits 0..15 of x to the even bit positions 0..30.
  static constexpr uint32_t Spread(uint32_t x) {
    x = (x | x << 8) & 0x00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0Fu;
    x = (x | x << 2) & 0x33333333u;
    x = (x | x << 1) & 0x55555555u;
    return x;
  }
};

// The sums of the n bytes at data_p in the given address form.
LcpSums LineColumnParity(const uint8_t* data_p, size_t n, const LcpForm& form = kLcpBytes);

// The same for a length fixed at compile time (N bytes), for per-sector loops: the body is
// expanded for N, its loops unrolled.
template <size_t N>
LcpSums LineColumnParity(const uint8_t* data_p, const LcpForm& form = kLcpBytes);

namespace lcp_detail {

constexpr uint32_t kChunkBytes = 128;  // 16 little-endian 64-bit words

// Parities by folding (no population-count instruction is assumed of the target).
inline uint32_t Parity8(uint32_t v) {
  v ^= v >> 4;
  return (0x6996u >> (v & 0xFu)) & 1u;
}

inline uint32_t Parity64(uint64_t v) {
  v ^= v >> 32;
  v ^= v >> 16;
  v ^= v >> 8;
  return Parity8(static_cast<uint32_t>(v) & 0xFFu);
}

// One word of a chunk; I is its index inside the chunk (word index bits 0..3).
template <uint32_t I>
[[gnu::always_inline]] inline void AddWord(const uint8_t* chunk_p, uint64_t& all, uint64_t (&hi)[4]) {
  const uint64_t w = plat::LoadLe64(chunk_p + 8 * I);
  all ^= w;
  if constexpr ((I & 1u) != 0) hi[0] ^= w;
  if constexpr ((I & 2u) != 0) hi[1] ^= w;
  if constexpr ((I & 4u) != 0) hi[2] ^= w;
  if constexpr ((I & 8u) != 0) hi[3] ^= w;
}

template <uint32_t... I>
[[gnu::always_inline]] inline void AddChunk(const uint8_t* chunk_p, uint64_t& all, uint64_t (&hi)[4],
                                            std::integer_sequence<uint32_t, I...>) {
  (AddWord<I>(chunk_p, all, hi), ...);
}

// The engine body, inlined into both entries so that a constant length unrolls its loops.
// The bytes are read as little-endian 64-bit words: lane b of word i is byte 8i + b. Inside a
// chunk of 16 words the word index bits 0..3 are collected as the XOR of the words that have
// them (hi), bits of the chunk number, of a word after the last chunk and of a byte after the last
// word as the XOR of the numbers of the odd-parity chunks, words and bytes.
[[gnu::always_inline]] inline LcpSums Sums(const uint8_t* data_p, size_t n, const LcpForm& form) {
  uint64_t all = 0;        // XOR of all words
  uint64_t hi[4] = {};     // XOR of the chunk words whose index in the chunk has bit b set
  uint32_t odd_index = 0;  // L, the XOR of the indices of the odd-parity bytes, in parts
  const size_t chunks = n / kChunkBytes;
  for (size_t c = 0; c < chunks; ++c) {
    uint64_t chunk_all = 0;
    AddChunk(data_p + kChunkBytes * c, chunk_all, hi, std::make_integer_sequence<uint32_t, 16>{});
    all ^= chunk_all;
    odd_index ^= static_cast<uint32_t>(c << 7) & (0u - Parity64(chunk_all));
  }
  for (uint32_t b = 0; b < 4; ++b) odd_index ^= Parity64(hi[b]) << (3 + b);
  const size_t words = n / 8;
  for (size_t i = chunks * (kChunkBytes / 8); i < words; ++i) {
    const uint64_t w = plat::LoadLe64(data_p + 8 * i);
    all ^= w;
    odd_index ^= static_cast<uint32_t>(i << 3) & (0u - Parity64(w));
  }

  // Fold the eight byte lanes: bits 0..2 of the odd bytes' indices are the lanes' numbers.
  uint32_t xor_bytes = 0;
  for (uint32_t b = 0; b < 8; ++b) {
    const uint32_t lane = static_cast<uint32_t>(all >> (8 * b)) & 0xFFu;
    xor_bytes ^= lane;
    odd_index ^= b & (0u - Parity8(lane));
  }
  for (size_t q = words * 8; q < n; ++q) {
    const uint32_t v = data_p[q];
    xor_bytes ^= v;
    odd_index ^= static_cast<uint32_t>(q) & (0u - Parity8(v));
  }

  LcpSums sums;
  sums.m_parity = Parity8(xor_bytes);
  if (sums.m_parity != 0) odd_index ^= form.m_byte_xor;
  // J(C): bit m = parity of the bits of C whose bit number has bit m set.
  const uint32_t column =
      Parity8(xor_bytes & 0xAAu) | Parity8(xor_bytes & 0xCCu) << 1 | Parity8(xor_bytes & 0xF0u) << 2;
  sums.m_addr = odd_index << 3 | column;
  sums.m_unit_bits = form.m_unit_bits;
  return sums;
}

}  // namespace lcp_detail

template <size_t N>
LcpSums LineColumnParity(const uint8_t* data_p, const LcpForm& form) {
  return lcp_detail::Sums(data_p, N, form);
}

}  // namespace ecc
