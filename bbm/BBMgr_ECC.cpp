// Spare-area ECC generators shared by the bad-block schemes (see BBMgr_ECC.h for the codes).

#include "bbm/BBMgr_ECC.h"

#include <array>
#include <bit>
#include <cstddef>

#include "ecc/LineColumnParity.h"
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

// Code bytes 0, 1, 2 of the sector at data_p; buffer byte q counts as sector byte q ^ addr_xor.
// The pairs of the 12 address bits, line bits first, are CP5..CP0 LP17..LP0 (bit 23 first).
void Hamming512(const uint8_t* data_p, uint32_t addr_xor, uint8_t* out_p) {
  const uint32_t v =
      ecc::LineColumnParity<kSectorSize>(data_p, {ecc::kLcpBytes.m_unit_bits, addr_xor}).HammingPairs(12);
  out_p[0] = static_cast<uint8_t>(v);
  out_p[1] = static_cast<uint8_t>(v >> 8);
  out_p[2] = static_cast<uint8_t>(v >> 16);
}

// Column parity C, line parity L and complemented line parity L' of one 256-byte stream.
struct StreamCode {
  uint32_t m_col = 0;
  uint32_t m_line = 0;
  uint32_t m_line_inv = 0;
};

// C is the column-parity table entry of the XOR of the stream's bytes: the total parity in bit 0
// and the column pairs above it; L the XOR of the indices of the bytes with odd parity.
StreamCode Code256(const uint8_t* stream_p) {
  const ecc::LcpSums sums = ecc::LineColumnParity<kStreamSize>(stream_p);
  StreamCode code;
  code.m_col = sums.m_parity | sums.Pairs(0, 3) << 2;
  code.m_line = sums.Line();
  // 255 - i is i ^ 0xFF: L' differs from L by 0xFF when an odd number of indices were taken,
  // that is when the stream's total parity is 1.
  code.m_line_inv = code.m_line ^ (sums.m_parity != 0 ? 0xFFu : 0u);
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

void SmartMediaEcc21(const uint8_t* data_p, uint8_t* out_p) {
  // 8 line bits and 3 column bits: LP0..LP15 in bits 0..15, CP0..CP5 in bits 16..21.
  const uint32_t v = ecc::LineColumnParity<kStreamSize>(data_p, ecc::kLcpBytes).HammingPairs(11);
  out_p[0] = static_cast<uint8_t>(~v);
  out_p[1] = static_cast<uint8_t>(~(v >> 8));
  out_p[2] = static_cast<uint8_t>(~(((v >> 16) & 0x3Fu) << 2));
}
