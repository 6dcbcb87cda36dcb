// Spare-area ECC generators shared by the bad-block schemes (see BBMgr_ECC.h for the codes).

#include "bbm/BBMgr_ECC.h"

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "platform/bus/ByteOrder.h"

uint8_t ecc_gen[3];

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kStreamSize = 256;

// Parity (0 or 1) of the bits of v selected by mask.
constexpr uint32_t MaskedParity(uint32_t v, uint32_t mask) {
  return static_cast<uint32_t>(std::popcount(v & mask)) & 1u;
}

constexpr uint8_t ColumnParityEntry(uint32_t v) {
  // Bit positions j of a byte with bit 0, 1, 2 of j set.
  constexpr uint32_t kJ0 = 0xAA, kJ1 = 0xCC, kJ2 = 0xF0;
  return static_cast<uint8_t>(MaskedParity(v, 0xFF) | MaskedParity(v, ~kJ0 & 0xFF) << 2 |
                              MaskedParity(v, kJ0) << 3 | MaskedParity(v, ~kJ1 & 0xFF) << 4 |
                              MaskedParity(v, kJ1) << 5 | MaskedParity(v, ~kJ2 & 0xFF) << 6 |
                              MaskedParity(v, kJ2) << 7);
}

constexpr std::array<uint8_t, 256> MakeColumnParityTable() {
  std::array<uint8_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) table[v] = ColumnParityEntry(v);
  return table;
}

// Word-level accumulation over the sector read as 64 little-endian 64-bit words W[i]: byte b of
// W[i] (bits 8b..8b+7) is buffer byte 8i + b, so bits 3..8 of a byte's index are the bits of i and
// bits 0..2 are b.
//   m_all   = XOR of all W[i]                (byte b = XOR of the bytes at positions b mod 8)
//   m_hi[n] = XOR of the W[i] with bit n of i set (n = 0..5); its parity is LP(2(n+3)+1)
struct WordSums {
  uint64_t m_all = 0;
  uint64_t m_hi[6] = {};
};

// One word of a 16-word chunk; I is the word's index inside the chunk (bits 0..3 of i).
template <uint32_t I>
inline void AddWord(const uint8_t* chunk_p, uint64_t& all, uint64_t (&hi)[4]) {
  const uint64_t w = plat::LoadLe64(chunk_p + 8 * I);
  all ^= w;
  if constexpr ((I & 1u) != 0) hi[0] ^= w;
  if constexpr ((I & 2u) != 0) hi[1] ^= w;
  if constexpr ((I & 4u) != 0) hi[2] ^= w;
  if constexpr ((I & 8u) != 0) hi[3] ^= w;
}

template <uint32_t... I>
inline void AddChunk(const uint8_t* chunk_p, uint64_t& all, uint64_t (&hi)[4],
                     std::integer_sequence<uint32_t, I...>) {
  (AddWord<I>(chunk_p, all, hi), ...);
}

WordSums SumWords(const uint8_t* data_p) {
  WordSums sums;
  // Four chunks of 16 words (128 bytes); the chunk number supplies bits 4 and 5 of the word index.
  for (uint32_t c = 0; c < kSectorSize / 128; ++c) {
    uint64_t all = 0;
    uint64_t hi[4] = {};
    AddChunk(data_p + 128 * c, all, hi, std::make_integer_sequence<uint32_t, 16>{});
    sums.m_all ^= all;
    for (uint32_t n = 0; n < 4; ++n) sums.m_hi[n] ^= hi[n];
    if ((c & 1u) != 0) sums.m_hi[4] ^= all;
    if ((c & 2u) != 0) sums.m_hi[5] ^= all;
  }
  return sums;
}

// Code bytes 0, 1, 2 of the sector at data_p; buffer byte q counts as sector byte q ^ addr_xor
// (addr_xor < 8, so only the byte position inside a 64-bit word changes).
void Hamming512(const uint8_t* data_p, uint32_t addr_xor, uint8_t* out_p) {
  const WordSums sums = SumWords(data_p);

  // Fold the eight byte lanes: the XOR of all sector bytes, and the XOR of the sector positions
  // (0..7) of the lanes with odd parity, which gives LP1, LP3, LP5.
  uint32_t all_bytes = 0;
  uint32_t low_odd = 0;
  for (uint32_t b = 0; b < 8; ++b) {
    const uint32_t lane = static_cast<uint32_t>(sums.m_all >> (8 * b)) & 0xFFu;
    all_bytes ^= lane;
    low_odd ^= (b ^ addr_xor) & (0u - (kEccColumnParityTable[lane] & 1u));
  }
  const uint32_t column = kEccColumnParityTable[all_bytes];

  // odd bit k = LP(2k+1); LP(2k) = total parity ^ LP(2k+1).
  uint32_t odd = low_odd;
  for (uint32_t n = 0; n < 6; ++n)
    odd |= (static_cast<uint32_t>(std::popcount(sums.m_hi[n])) & 1u) << (3 + n);
  const uint32_t even = odd ^ ((column & 1u) != 0 ? 0x1FFu : 0u);

  uint32_t lines = 0;  // bit 2k = LP(2k), bit 2k+1 = LP(2k+1)
  for (uint32_t k = 0; k < 9; ++k) lines |= ((even >> k) & 1u) << (2 * k) | ((odd >> k) & 1u) << (2 * k + 1);

  out_p[0] = static_cast<uint8_t>(lines);
  out_p[1] = static_cast<uint8_t>(lines >> 8);
  out_p[2] = static_cast<uint8_t>((column & 0xFCu) | ((lines >> 16) & 0x03u));
}

// Column parity C, line parity L and complemented line parity L' of one 256-byte stream.
struct StreamCode {
  uint32_t m_col = 0;
  uint32_t m_line = 0;
  uint32_t m_line_inv = 0;
};

StreamCode Code256(const uint8_t* stream_p) {
  StreamCode code;
  for (uint32_t i = 0; i < kStreamSize; ++i) {
    const uint32_t t = kEccColumnParityTable[stream_p[i]];
    code.m_col ^= t;
    code.m_line ^= i & (0u - (t & 1u));
  }
  // 255 - i is i ^ 0xFF: L' differs from L by 0xFF when an odd number of indices were taken,
  // that is when the stream's total parity (bit 0 of C) is 1.
  code.m_line_inv = code.m_line ^ ((code.m_col & 1u) != 0 ? 0xFFu : 0u);
  return code;
}

// Bits 0, 2, 4, .., 14 of w packed into bits 0..7 of one byte (w >> 1 gives bits 1, 3, .., 15).
inline uint8_t CompactEvenBits(uint32_t w) {
  uint32_t x = w & 0x5555u;
  x = (x | x >> 1) & 0x3333u;
  x = (x | x >> 2) & 0x0F0Fu;
  x = (x | x >> 4) & 0x00FFu;
  return static_cast<uint8_t>(x);
}

// Byte of eight bits given most significant first, each taken as bit n of value x.
struct BitRef {
  uint32_t m_value;
  uint32_t m_bit;
};
inline uint8_t PackBits(const BitRef (&bits)[8]) {
  uint32_t out = 0;
  for (const BitRef& b : bits) out = out << 1 | ((b.m_value >> b.m_bit) & 1u);
  return static_cast<uint8_t>(out);
}

}  // namespace

constinit const std::array<uint8_t, 256> kEccColumnParityTable = MakeColumnParityTable();

void EccGen3(const uint8_t* data_p, bool invert) {
  uint8_t code[3];
  Hamming512(data_p, 0, code);
  const uint8_t mask = invert ? 0xFF : 0x00;
  for (int i = 0; i < 3; ++i) ecc_gen[i] = static_cast<uint8_t>(code[i] ^ mask);
}

void make_ecc_512(const uint8_t* data_p) {
  Hamming512(data_p, 3, ecc_gen);
}

void EccGen_S(const uint8_t* data_p, uint8_t* out_p) {
  uint8_t code[3];
  Hamming512(data_p, 0, code);
  for (int i = 0; i < 3; ++i) out_p[i] = static_cast<uint8_t>(~code[i]);
}

void stream_split(const uint16_t* words_p, uint8_t* odd_p, uint8_t* even_p) {
  for (uint32_t i = 0; i < kStreamSize; ++i) {
    const uint32_t w = words_p[i];
    even_p[i] = CompactEvenBits(w);
    odd_p[i] = CompactEvenBits(w >> 1);
  }
}

void yaffs_ECCCalculate(const uint8_t* a_p, const uint8_t* b_p, uint8_t* out_p) {
  const StreamCode a = Code256(a_p);
  const StreamCode b = Code256(b_p);
  const uint32_t ca = a.m_col, cb = b.m_col;
  const uint32_t la = a.m_line, lb = b.m_line;
  const uint32_t pa = a.m_line_inv, pb = b.m_line_inv;

  for (int i = 0; i < 8; ++i) out_p[i] = 0xFF;
  out_p[8] = PackBits({{pa, 4}, {pb, 4}, {pa, 3}, {pb, 3}, {pa, 2}, {pb, 2}, {pa, 1}, {pb, 1}});
  out_p[9] = PackBits({{pa, 0}, {pb, 0}, {ca, 6}, {cb, 6}, {ca, 4}, {cb, 4}, {ca, 2}, {cb, 2}});
  out_p[10] = PackBits({{la, 1}, {lb, 1}, {la, 0}, {lb, 0}, {ca, 7}, {cb, 7}, {ca, 5}, {cb, 5}});
  out_p[11] = PackBits({{ca, 3}, {cb, 3}, {pa, 7}, {pb, 7}, {pa, 6}, {pb, 6}, {pa, 5}, {pb, 5}});
  out_p[12] = PackBits({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {la, 7}, {lb, 7}, {la, 6}, {lb, 6}});
  out_p[13] = PackBits({{la, 5}, {lb, 5}, {la, 4}, {lb, 4}, {la, 3}, {lb, 3}, {la, 2}, {lb, 2}});
  out_p[14] = 0xFF;
  out_p[15] = 0xFF;
}

void EccGen_IMI6B(const uint8_t* data_p, uint8_t* out_p) {
  uint16_t words[kStreamSize];
  for (uint32_t i = 0; i < kStreamSize; ++i) words[i] = plat::LoadLe16(data_p + 2 * i);
  uint8_t odd[kStreamSize];
  uint8_t even[kStreamSize];
  stream_split(words, odd, even);
  yaffs_ECCCalculate(odd, even, out_p);
}
