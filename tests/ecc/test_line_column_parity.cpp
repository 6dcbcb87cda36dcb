// Line and column parities: random buffers of many lengths in every address form against a model
// that walks the bits one at a time, and the packings the header documents checked against the
// published values of the codes built on them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ecc/LineColumnParity.h"

namespace {

using Buffer = std::vector<uint8_t>;
using Code3 = std::array<uint8_t, 3>;

// The definition: every set bit (q, j) has the address 8 (q XOR byte_xor) + j.
ecc::LcpSums Model(const Buffer& data, const ecc::LcpForm& form) {
  ecc::LcpSums sums;
  sums.m_unit_bits = form.m_unit_bits;
  for (size_t q = 0; q < data.size(); ++q) {
    for (uint32_t j = 0; j < 8; ++j) {
      if (((data[q] >> j) & 1u) == 0) continue;
      sums.m_addr ^= 8u * (static_cast<uint32_t>(q) ^ form.m_byte_xor) + j;
      sums.m_parity ^= 1u;
    }
  }
  return sums;
}

Buffer Random(size_t n, std::mt19937& rng) {
  Buffer b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

Buffer SingleBit(size_t n, size_t byte, uint32_t bit) {
  Buffer b(n, 0);
  b[byte] = static_cast<uint8_t>(1u << bit);
  return b;
}

constexpr ecc::LcpForm kForms[] = {ecc::kLcpBytes,          ecc::kLcpWordsLowFirst,   ecc::kLcpWordsHighFirst,
                                   ecc::kLcpGroupsLowFirst, ecc::kLcpGroupsHighFirst, {3, 3}};

TEST(LineColumnParity, RandomBuffersOfEveryLengthAndFormMatchTheBitModel) {
  std::mt19937 rng(7);
  // Lengths around the chunk (128 bytes) and word (8 bytes) steps, and page sizes.
  const size_t lengths[] = {0,   1,   3,   7,   8,   9,   15,   16,   127,  128,  129,     255,
                            256, 257, 384, 512, 520, 528, 1000, 2048, 2051, 4096, 8192 + 5};
  for (size_t n : lengths) {
    for (int round = 0; round < 4; ++round) {
      const Buffer data = Random(n, rng);
      for (const ecc::LcpForm& form : kForms) {
        const ecc::LcpSums got = ecc::LineColumnParity(data.data(), n, form);
        const ecc::LcpSums want = Model(data, form);
        EXPECT_EQ(got.m_addr, want.m_addr)
            << "n " << n << " form " << form.m_unit_bits << "/" << form.m_byte_xor;
        EXPECT_EQ(got.m_parity, want.m_parity) << "n " << n;
        EXPECT_EQ(got.m_unit_bits, form.m_unit_bits);
      }
    }
  }
}

TEST(LineColumnParity, FixedLengthEntryAgreesWithTheRunTimeOneAndIsLinear) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    const Buffer a = Random(512, rng);
    const Buffer b = Random(512, rng);
    Buffer x(512);
    for (size_t i = 0; i < 512; ++i) x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    for (const ecc::LcpForm& form : kForms) {
      const ecc::LcpSums sa = ecc::LineColumnParity<512>(a.data(), form);
      const ecc::LcpSums sb = ecc::LineColumnParity<512>(b.data(), form);
      const ecc::LcpSums sx = ecc::LineColumnParity<512>(x.data(), form);
      const ecc::LcpSums rt = ecc::LineColumnParity(a.data(), 512, form);
      EXPECT_EQ(sa.m_addr, rt.m_addr);
      EXPECT_EQ(sa.m_parity, rt.m_parity);
      EXPECT_EQ(sx.m_addr, sa.m_addr ^ sb.m_addr);
      EXPECT_EQ(sx.m_parity, sa.m_parity ^ sb.m_parity);
    }
  }
}

TEST(LineColumnParity, SingleBitSpellsItsAddressInTheSumsAndPairs) {
  // One set bit: m_addr is its address, every pair has exactly its P1 or P0 set.
  for (const ecc::LcpForm& form : kForms) {
    for (size_t q : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{77}, size_t{511}}) {
      for (uint32_t j : {0u, 5u, 7u}) {
        const Buffer data = SingleBit(512, q, j);
        const ecc::LcpSums s = ecc::LineColumnParity(data.data(), data.size(), form);
        const uint32_t addr = 8u * (static_cast<uint32_t>(q) ^ form.m_byte_xor) + j;
        EXPECT_EQ(s.m_addr, addr);
        EXPECT_EQ(s.m_parity, 1u);
        EXPECT_EQ(s.Column(), addr & ((1u << form.m_unit_bits) - 1u));
        EXPECT_EQ(s.Line(), addr >> form.m_unit_bits);
        const uint32_t v = s.Pairs(0, 12);
        for (uint32_t k = 0; k < 12; ++k) {
          EXPECT_EQ((v >> (2 * k + 1)) & 1u, (addr >> k) & 1u);
          EXPECT_EQ((v >> (2 * k)) & 1u, ((addr >> k) & 1u) ^ 1u);
        }
      }
    }
  }
}

// ---- Packings of codes with published values ------------------------------------------------

Code3 Bytes3(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// The 512-byte code of the shared generators: bytes V[7:0], V[15:8], V[23:16].
Code3 Hamming512(const Buffer& data, const ecc::LcpForm& form, bool invert) {
  uint32_t v = ecc::LineColumnParity(data.data(), 512, form).HammingPairs(12);
  if (invert) v = ~v & 0xFFFFFFu;
  return Bytes3(v);
}

// The ADI form: N = NOT V; N[11:4], N[19:12], N[3:0] << 4 | N[23:20].
Code3 AdiCode(const Buffer& data, const ecc::LcpForm& form) {
  const uint32_t n = ~ecc::LineColumnParity(data.data(), 512, form).HammingPairs(12) & 0xFFFFFFu;
  return {static_cast<uint8_t>(n >> 4), static_cast<uint8_t>(n >> 12),
          static_cast<uint8_t>((n & 0xFu) << 4 | n >> 20)};
}

TEST(LineColumnParity, PackingsGiveThePublishedCodes) {
  struct Case {
    const char* name;
    size_t byte;
    uint32_t bit;
    Code3 (*code)(const Buffer&);
    Code3 want;
  };
  const Case cases[] = {
      // The 3-byte code of 512-byte sectors, not complemented.
      {"x8 bit 0 byte 0",
       0,
       0,
       [](const Buffer& d) { return Hamming512(d, ecc::kLcpBytes, false); },
       {0x55, 0x55, 0x55}},
      {"x8 bit 0 byte 1",
       1,
       0,
       [](const Buffer& d) { return Hamming512(d, ecc::kLcpBytes, false); },
       {0x56, 0x55, 0x55}},
      {"x8 bit 0 byte 256",
       256,
       0,
       [](const Buffer& d) { return Hamming512(d, ecc::kLcpBytes, false); },
       {0x55, 0x55, 0x56}},
      {"x8 bit 0 byte 511",
       511,
       0,
       [](const Buffer& d) { return Hamming512(d, ecc::kLcpBytes, false); },
       {0xAA, 0xAA, 0x56}},
      {"x8 bit 4 byte 0",
       0,
       4,
       [](const Buffer& d) { return Hamming512(d, ecc::kLcpBytes, false); },
       {0x55, 0x55, 0x95}},
      // Byte addresses of reversed 32-bit groups, not complemented.
      {"x8 groups bit 0 byte 0",
       0,
       0,
       [](const Buffer& d) {
         return Hamming512(d, {3, 3}, false);
       },
       {0x5A, 0x55, 0x55}},
      // The complemented codes over big-endian 32-bit words, x8 and x16 pair orders.
      {"words x8 bit 0 byte 0",
       0,
       0,
       [](const Buffer& d) {
         return Hamming512(d, {3, 3}, true);
       },
       {0xA5, 0xAA, 0xAA}},
      {"words x16 bit 0 byte 0",
       0,
       0,
       [](const Buffer& d) {
         return Hamming512(d, {4, 3}, true);
       },
       {0xA9, 0xAA, 0x6A}},
      {"words x16 bit 1 byte 0",
       0,
       1,
       [](const Buffer& d) {
         return Hamming512(d, {4, 3}, true);
       },
       {0xA9, 0xAA, 0x69}},
      {"words x16 bit 0 byte 3",
       3,
       0,
       [](const Buffer& d) {
         return Hamming512(d, {4, 3}, true);
       },
       {0xAA, 0xAA, 0xAA}},
      {"words x16 bit 7 byte 511",
       511,
       7,
       [](const Buffer& d) {
         return Hamming512(d, {4, 3}, true);
       },
       {0x56, 0x55, 0x95}},
      // The rotated form over little-endian words, x8 and x16.
      {"adi x8 bit 1 byte 0",
       0,
       1,
       [](const Buffer& d) { return AdiCode(d, ecc::kLcpBytes); },
       {0xAA, 0x6A, 0xAA}},
      {"adi x16 bit 1 byte 0",
       0,
       1,
       [](const Buffer& d) { return AdiCode(d, ecc::kLcpWordsLowFirst); },
       {0xAA, 0x9A, 0xAA}},
      {"adi x8 bit 0 byte 1",
       1,
       0,
       [](const Buffer& d) { return AdiCode(d, ecc::kLcpBytes); },
       {0xAA, 0xAA, 0x9A}},
      {"adi x16 bit 0 byte 1",
       1,
       0,
       [](const Buffer& d) { return AdiCode(d, ecc::kLcpWordsLowFirst); },
       {0xAA, 0xAA, 0xA6}},
      {"adi x16 bit 7 byte 511",
       511,
       7,
       [](const Buffer& d) { return AdiCode(d, ecc::kLcpWordsLowFirst); },
       {0x55, 0x55, 0x55}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code(SingleBit(512, c.byte, c.bit)), c.want) << c.name;

  // All-zero and all-one sectors: every sum is zero.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    const Buffer data(512, fill);
    EXPECT_EQ(Hamming512(data, ecc::kLcpBytes, true), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(AdiCode(data, ecc::kLcpWordsLowFirst), (Code3{0xFF, 0xFF, 0xFF}));
  }
}

TEST(LineColumnParity, ColumnTableEntryIsTheSingleBytePacking) {
  // The published first entries of the 256-byte column-parity table.
  const uint8_t first[8] = {0x00, 0x55, 0x59, 0x0C, 0x65, 0x30, 0x3C, 0x69};
  for (uint32_t v = 0; v < 8; ++v) {
    const uint8_t byte = static_cast<uint8_t>(v);
    const ecc::LcpSums s = ecc::LineColumnParity(&byte, 1);
    EXPECT_EQ(s.m_parity | s.Pairs(0, 3) << 2, first[v]) << v;
  }
}

}  // namespace
