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
// The buffer is read as little-endian 64-bit words, 32 words (256 bytes) a block: the word index
// bits inside a block are accumulated as XORs of words taken pairwise, so a 512-byte sector costs
// a load and about two XORs per 8 bytes, and the parities of the accumulated words are folded
// together at the end. n up to 2^28 bytes; any length and alignment.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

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
  constexpr uint32_t Pairs(uint32_t first, uint32_t count) const { return PairsOf(m_addr >> first, count); }

  // The pairs of address bits 0..bits-1 with the line bits first (see the header comment);
  // bits <= 16 and bits > m_unit_bits.
  constexpr uint32_t HammingPairs(uint32_t bits) const {
    const uint32_t line_bits = bits - m_unit_bits;
    const uint32_t line = Line() & ((1u << line_bits) - 1u);
    return PairsOf(line | Column() << line_bits, bits);
  }

 private:
  // The pairs of bits 0..count-1 of the P1 bits ones: P1 spread to the odd positions, P0 (P1
  // XOR the parity) to the even ones.
  constexpr uint32_t PairsOf(uint32_t ones, uint32_t count) const {
    const uint32_t mask = count >= 16 ? 0xFFFFu : (1u << count) - 1u;
    const uint32_t p1 = Spread(ones & mask);
    return p1 << 1 | (p1 ^ (m_parity != 0 ? Spread(mask) : 0u));
  }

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
// expanded in the caller for N.
template <size_t N>
LcpSums LineColumnParity(const uint8_t* data_p, const LcpForm& form = kLcpBytes);

namespace lcp_detail {

constexpr uint32_t kBlockLevels = 5;  // a block is 2^5 = 32 little-endian 64-bit words (256 bytes)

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

// Of a byte v: bits 0..2 the XOR of the numbers of its set bits (bit m the parity of the bits
// whose number has bit m set), bit 3 its parity.
constexpr std::array<uint8_t, 256> MakeBitNumbers() {
  std::array<uint8_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t e = 0;
    for (uint32_t j = 0; j < 8; ++j)
      if (((v >> j) & 1u) != 0) e ^= j | 8u;
    table[v] = static_cast<uint8_t>(e);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> kBitNumbers = MakeBitNumbers();

// Bit 0 of each byte k of v into bit k of the result. The eight products of the multiplication
// fall on distinct bits, so nothing carries.
inline uint32_t GatherLaneBits(uint64_t v) {
  return static_cast<uint32_t>(((v & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
}

// Bit b of the result: the parity of h[b]. Each fold halves the bits that carry a word's parity,
// and the halves of two words are merged into one, so the later folds serve several words.
inline uint32_t Parities5(const uint64_t (&h)[kBlockLevels]) {
  auto fold = [](uint64_t v, uint32_t by, uint64_t keep) { return (v ^ v >> by) & keep; };
  constexpr uint64_t k1 = 0x5555555555555555u, k2 = 0x3333333333333333u, k4 = 0x0F0F0F0F0F0F0F0Fu;
  // Bit positions mod 2, 4, 8 name the word: h[0], h[1] in a0, h[2], h[3] in a1, h[4] in a2.
  const uint64_t a0 = fold(h[0], 1, k1) | fold(h[1], 1, k1) << 1;
  const uint64_t a1 = fold(h[2], 1, k1) | fold(h[3], 1, k1) << 1;
  const uint64_t a2 = fold(h[4], 1, k1);
  const uint64_t b0 = fold(a0, 2, k2) | fold(a1, 2, k2) << 2;
  const uint64_t b1 = fold(a2, 2, k2);
  uint64_t c = fold(b0, 4, k4) | fold(b1, 4, k4) << 4;
  c ^= c >> 32;
  c ^= c >> 16;
  c ^= c >> 8;
  return static_cast<uint32_t>(c) & 0x1Fu;
}

// Eight consecutive words w0..w7 (or four, w0..w3): adds to h0, h1, h2 the XOR of the words
// whose index has bit 0, 1, 2 set and returns the XOR of all. Pairs first, so the work is about
// two XORs a word and the halves are independent work.
[[gnu::always_inline]] inline uint64_t Oct(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4,
                                           uint64_t w5, uint64_t w6, uint64_t w7, uint64_t& h0, uint64_t& h1,
                                           uint64_t& h2) {
  const uint64_t a01 = w0 ^ w1, a23 = w2 ^ w3, a45 = w4 ^ w5, a67 = w6 ^ w7;
  h0 ^= (w1 ^ w3) ^ (w5 ^ w7);
  h1 ^= a23 ^ a67;
  const uint64_t b47 = a45 ^ a67;
  h2 ^= b47;
  return (a01 ^ a23) ^ b47;
}

[[gnu::always_inline]] inline uint64_t Quad(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t& h0,
                                            uint64_t& h1) {
  const uint64_t a23 = w2 ^ w3;
  h0 ^= w1 ^ w3;
  h1 ^= a23;
  return (w0 ^ w1) ^ a23;
}

// The eight words from p.
[[gnu::always_inline]] inline uint64_t OctAt(const uint8_t* p, uint64_t& h0, uint64_t& h1, uint64_t& h2) {
  return Oct(plat::LoadLe64(p), plat::LoadLe64(p + 8), plat::LoadLe64(p + 16), plat::LoadLe64(p + 24),
             plat::LoadLe64(p + 32), plat::LoadLe64(p + 40), plat::LoadLe64(p + 48), plat::LoadLe64(p + 56), h0,
             h1, h2);
}

// The 32 words from p: index bits 0..2 from four runs of eight, bits 3 and 4 from the runs' XORs
// taken as a run of four words.
[[gnu::always_inline]] inline uint64_t Block(const uint8_t* p, uint64_t (&h)[kBlockLevels]) {
  const uint64_t r0 = OctAt(p, h[0], h[1], h[2]), r1 = OctAt(p + 64, h[0], h[1], h[2]),
                 r2 = OctAt(p + 128, h[0], h[1], h[2]), r3 = OctAt(p + 192, h[0], h[1], h[2]);
  return Quad(r0, r1, r2, r3, h[3], h[4]);
}

// The engine body, inlined into both entries so that a constant length is folded in.
// The bytes are read as little-endian 64-bit words: lane b of word i is byte 8i + b. Blocks of
// 32 words, then runs of 8 and single words: the index bits of a word inside its block or run
// are collected as XORs of words (hi), the bits of the block's or run's place, of a byte after
// the last word and of the byte lanes as the XOR of the numbers of the odd-parity blocks, runs,
// bytes and lanes. The blocks stay a loop: expanded, the compiler would merge all the XORs into
// hi into a few long expressions and keep dozens of words waiting in memory.
[[gnu::always_inline]] inline LcpSums Sums(const uint8_t* data_p, size_t n, const LcpForm& form) {
  uint64_t all = 0;                // XOR of all words
  uint64_t hi[kBlockLevels] = {};  // XOR of the words whose index in their block has bit b set
  uint32_t odd_index = 0;          // L, the XOR of the indices of the odd-parity bytes, in parts
  const size_t words = n / 8;
  // The sums of the part of words from word w (a multiple of its size) with XOR part_all.
  auto add = [&](size_t w, uint64_t part_all) __attribute__((always_inline)) {
    all ^= part_all;
    odd_index ^= static_cast<uint32_t>(w << 3) & (0u - Parity64(part_all));
  };
  size_t w = 0;
  for (; w + 32 <= words; w += 32) add(w, Block(data_p + 8 * w, hi));
  for (; w + 8 <= words; w += 8) add(w, OctAt(data_p + 8 * w, hi[0], hi[1], hi[2]));
  for (; w < words; ++w) add(w, plat::LoadLe64(data_p + 8 * w));
  odd_index ^= Parities5(hi) << 3;

  // The byte lanes of all: bits 0..2 of the odd bytes' indices are the numbers of the odd lanes.
  uint64_t t = all ^ all >> 4;
  t ^= t >> 2;
  t ^= t >> 1;
  odd_index ^= kBitNumbers[GatherLaneBits(t)] & 7u;
  uint64_t x = all ^ all >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  uint32_t xor_bytes = static_cast<uint32_t>(x) & 0xFFu;
  for (size_t q = words * 8; q < n; ++q) {
    const uint32_t v = data_p[q];
    xor_bytes ^= v;
    odd_index ^= static_cast<uint32_t>(q) & (0u - Parity8(v));
  }

  LcpSums sums;
  sums.m_parity = kBitNumbers[xor_bytes] >> 3;
  if (sums.m_parity != 0) odd_index ^= form.m_byte_xor;
  sums.m_addr = odd_index << 3 | (kBitNumbers[xor_bytes] & 7u);
  sums.m_unit_bits = form.m_unit_bits;
  return sums;
}

}  // namespace lcp_detail

// Forced inline: a per-sector caller's constant form then folds into the packing.
template <size_t N>
[[gnu::always_inline]] inline LcpSums LineColumnParity(const uint8_t* data_p, const LcpForm& form) {
  return lcp_detail::Sums(data_p, N, form);
}

}  // namespace ecc
