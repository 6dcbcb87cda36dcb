// Spare-area ECC generators: known answers, the single-bit syndrome of every bit, and random data
// against a bit-by-bit model written here from the codes' definitions.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"

namespace {

using Code3 = std::array<uint8_t, 3>;
using Spare16 = std::array<uint8_t, 16>;
using Buffer = std::vector<uint8_t>;

// ---- Model of the 512-byte Hamming code, one data bit at a time -------------------------------

// LP[2k + bit k of p] and CP[2m + bit m of j] collect every set bit (p, j); then the bytes are
// assembled as byte 0 = LP7..LP0, byte 1 = LP15..LP8, byte 2 = CP5..CP0 LP17 LP16.
Code3 ModelHamming(const uint8_t* sector) {
  int lp[18] = {};
  int cp[6] = {};
  for (int p = 0; p < 512; ++p) {
    for (int j = 0; j < 8; ++j) {
      if (((sector[p] >> j) & 1) == 0) continue;
      for (int k = 0; k < 9; ++k) lp[2 * k + ((p >> k) & 1)] ^= 1;
      for (int m = 0; m < 3; ++m) cp[2 * m + ((j >> m) & 1)] ^= 1;
    }
  }
  Code3 code{};
  for (int n = 0; n < 8; ++n) {
    code[0] |= static_cast<uint8_t>(lp[n] << n);
    code[1] |= static_cast<uint8_t>(lp[8 + n] << n);
  }
  code[2] = static_cast<uint8_t>(lp[16] | lp[17] << 1);
  for (int m = 0; m < 6; ++m) code[2] |= static_cast<uint8_t>(cp[m] << (2 + m));
  return code;
}

// The controller reads the buffer as big-endian 32-bit words and takes each word's bytes least
// significant first: sector byte 4u + r is bits 8r..8r+7 of the word read at address 4u.
Code3 ModelWordSwapped(const uint8_t* buffer) {
  uint8_t sector[512];
  for (int u = 0; u < 128; ++u) {
    const uint32_t word = static_cast<uint32_t>(buffer[4 * u]) << 24 |
                          static_cast<uint32_t>(buffer[4 * u + 1]) << 16 |
                          static_cast<uint32_t>(buffer[4 * u + 2]) << 8 | buffer[4 * u + 3];
    for (int r = 0; r < 4; ++r) sector[4 * u + r] = static_cast<uint8_t>(word >> (8 * r));
  }
  return ModelHamming(sector);
}

Code3 Complement(Code3 c) {
  for (auto& b : c) b = static_cast<uint8_t>(~b);
  return c;
}

Code3 RunEccGen3(const uint8_t* data, bool invert) {
  EccGen3(data, invert);
  return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code3 RunMakeEcc512(const uint8_t* data) {
  make_ecc_512(data);
  return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code3 RunEccGenS(const uint8_t* data) {
  Code3 out{};
  EccGen_S(data, out.data());
  return out;
}

uint32_t As24(const Code3& c) {
  return c[0] | c[1] << 8 | c[2] << 16;
}

struct BitPos {
  int byte;
  int bit;
  bool operator==(const BitPos&) const = default;
};

// Decodes the XOR of two codes of sectors that differ in one bit: every pair (LP2k, LP2k+1) and
// (CP2m, CP2m+1) must have exactly one member set, the odd member spelling a bit of p or j.
std::optional<BitPos> DecodeSyndrome(uint32_t syndrome) {
  // Bits 0..17 of the 24-bit value are LP0..LP17, bits 18..23 are CP0..CP5.
  BitPos pos{0, 0};
  for (int pair = 0; pair < 12; ++pair) {
    const uint32_t two = (syndrome >> (2 * pair)) & 3u;
    if (two != 1u && two != 2u) return std::nullopt;
    const int one = two == 2u ? 1 : 0;
    if (pair < 9)
      pos.byte |= one << pair;
    else
      pos.bit |= one << (pair - 9);
  }
  return pos;
}

Buffer RandomBuffer(std::mt19937& rng, size_t size) {
  Buffer b(size);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// ---- Column-parity table -------------------------------------------------------------------

TEST(EccColumnParityTable, FirstEntriesAsPublished) {
  const uint8_t published[8] = {0x00, 0x55, 0x59, 0x0C, 0x65, 0x30, 0x3C, 0x69};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(kEccColumnParityTable[v], published[v]) << "entry " << v;
}

TEST(EccColumnParityTable, EveryEntryMatchesItsDefinition) {
  for (int v = 0; v < 256; ++v) {
    int parity = 0;
    int by_j[3][2] = {};  // [bit m of j][its value]
    for (int j = 0; j < 8; ++j) {
      const int bit = (v >> j) & 1;
      parity ^= bit;
      for (int m = 0; m < 3; ++m) by_j[m][(j >> m) & 1] ^= bit;
    }
    const int expected = parity | by_j[0][0] << 2 | by_j[0][1] << 3 | by_j[1][0] << 4 | by_j[1][1] << 5 |
                         by_j[2][0] << 6 | by_j[2][1] << 7;
    EXPECT_EQ(kEccColumnParityTable[v], expected) << "entry " << v;
  }
}

// ---- 512-byte Hamming code: known answers ----------------------------------------------------

struct SingleBitCase {
  int byte;
  int bit;
  Code3 eccgen3;       // EccGen3, invert false
  Code3 make_ecc_512;  // make_ecc_512 of the same buffer
};

// Derived by hand from the code's definition. For make_ecc_512 the buffer byte q is sector byte
// q ^ 3, which swaps LP0/LP1 and LP2/LP3.
const SingleBitCase kSingleBitCases[] = {
    {0, 0, {0x55, 0x55, 0x55}, {0x5A, 0x55, 0x55}},   {1, 0, {0x56, 0x55, 0x55}, {0x59, 0x55, 0x55}},
    {3, 0, {0x5A, 0x55, 0x55}, {0x55, 0x55, 0x55}},   {256, 0, {0x55, 0x55, 0x56}, {0x5A, 0x55, 0x56}},
    {511, 0, {0xAA, 0xAA, 0x56}, {0xA5, 0xAA, 0x56}}, {0, 1, {0x55, 0x55, 0x59}, {0x5A, 0x55, 0x59}},
    {0, 4, {0x55, 0x55, 0x95}, {0x5A, 0x55, 0x95}},   {0, 7, {0x55, 0x55, 0xA9}, {0x5A, 0x55, 0xA9}},
    {16, 0, {0x55, 0x56, 0x55}, {0x5A, 0x56, 0x55}},  {128, 3, {0x55, 0x95, 0x69}, {0x5A, 0x95, 0x69}},
};

TEST(EccGen3, SingleSetBitVectors) {
  for (const auto& c : kSingleBitCases) {
    SCOPED_TRACE(testing::Message() << "byte " << c.byte << " bit " << c.bit);
    Buffer data(512, 0x00);
    data[c.byte] = static_cast<uint8_t>(1u << c.bit);
    EXPECT_EQ(RunEccGen3(data.data(), false), c.eccgen3);
    EXPECT_EQ(RunEccGen3(data.data(), true), Complement(c.eccgen3));
    EXPECT_EQ(RunEccGenS(data.data()), Complement(c.eccgen3));
    EXPECT_EQ(RunMakeEcc512(data.data()), c.make_ecc_512);
  }
}

TEST(EccGen3, UniformSectorsGiveZeroCode) {
  // Every parity of an all-0x00 or all-0xFF sector covers an even number of set bits; complemented,
  // that is the FF FF FF of an erased page's spare bytes.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    SCOPED_TRACE(testing::Message() << "fill " << int{fill});
    const Buffer data(512, fill);
    EXPECT_EQ(RunEccGen3(data.data(), false), (Code3{0x00, 0x00, 0x00}));
    EXPECT_EQ(RunEccGen3(data.data(), true), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(RunEccGenS(data.data()), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(RunMakeEcc512(data.data()), (Code3{0x00, 0x00, 0x00}));
  }
}

TEST(EccGen3, ResultIsOverwrittenByEveryCall) {
  Buffer data(512, 0x00);
  data[1] = 0x01;
  EccGen3(data.data(), true);
  const Code3 first{ecc_gen[0], ecc_gen[1], ecc_gen[2]};
  make_ecc_512(data.data());
  EXPECT_EQ((Code3{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), (Code3{0x59, 0x55, 0x55}));
  EXPECT_EQ(first, Complement(Code3{0x56, 0x55, 0x55}));
}

TEST(EccGenS, LeavesSharedResultAlone) {
  std::mt19937 rng(7);
  const Buffer data = RandomBuffer(rng, 512);
  ecc_gen[0] = 0x12;
  ecc_gen[1] = 0x34;
  ecc_gen[2] = 0x56;
  const Code3 s = RunEccGenS(data.data());
  EXPECT_EQ((Code3{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), (Code3{0x12, 0x34, 0x56}));
  EXPECT_EQ(s, Complement(RunEccGen3(data.data(), false)));
}

// ---- 512-byte Hamming code: every single-bit error -----------------------------------------

class EccSingleBitError : public testing::TestWithParam<uint32_t> {};

// Flipping any of the 4096 bits changes the code by a syndrome that names that bit (for
// make_ecc_512 the sector position q ^ 3), whatever the rest of the sector holds.
TEST_P(EccSingleBitError, SyndromeNamesTheFlippedBit) {
  std::mt19937 rng(GetParam());
  Buffer data = GetParam() == 0 ? Buffer(512, 0x00) : RandomBuffer(rng, 512);
  const uint32_t base3 = As24(RunEccGen3(data.data(), false));
  const uint32_t base3_inv = As24(RunEccGen3(data.data(), true));
  const uint32_t base512 = As24(RunMakeEcc512(data.data()));
  const uint32_t base_s = As24(RunEccGenS(data.data()));
  int checked = 0;
  for (int q = 0; q < 512; ++q) {
    for (int j = 0; j < 8; ++j) {
      data[q] ^= static_cast<uint8_t>(1u << j);
      const uint32_t s3 = base3 ^ As24(RunEccGen3(data.data(), false));
      const uint32_t s3_inv = base3_inv ^ As24(RunEccGen3(data.data(), true));
      const uint32_t s512 = base512 ^ As24(RunMakeEcc512(data.data()));
      const uint32_t s_s = base_s ^ As24(RunEccGenS(data.data()));
      data[q] ^= static_cast<uint8_t>(1u << j);

      const auto pos3 = DecodeSyndrome(s3);
      const auto pos512 = DecodeSyndrome(s512);
      ASSERT_TRUE(pos3.has_value()) << "q " << q << " j " << j << " syndrome " << std::hex << s3;
      ASSERT_TRUE(pos512.has_value()) << "q " << q << " j " << j << " syndrome " << std::hex << s512;
      EXPECT_EQ(*pos3, (BitPos{q, j}));
      EXPECT_EQ(*pos512, (BitPos{q ^ 3, j}));
      EXPECT_EQ(s3_inv, s3);
      EXPECT_EQ(s_s, s3);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4096);
}

INSTANTIATE_TEST_SUITE_P(ZeroAndRandomSectors, EccSingleBitError, testing::Values(0u, 11u, 12345u));

TEST(EccGen3, DoubleBitErrorIsNotASingleBitSyndrome) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 2000; ++trial) {
    Buffer data = RandomBuffer(rng, 512);
    const uint32_t base = As24(RunEccGen3(data.data(), false));
    const uint32_t a = rng() % 4096;
    uint32_t b = rng() % 4096;
    if (b == a) b = (a + 1) % 4096;
    data[a / 8] ^= static_cast<uint8_t>(1u << (a % 8));
    data[b / 8] ^= static_cast<uint8_t>(1u << (b % 8));
    const uint32_t syndrome = base ^ As24(RunEccGen3(data.data(), false));
    EXPECT_NE(syndrome, 0u);
    EXPECT_FALSE(DecodeSyndrome(syndrome).has_value()) << "bits " << a << ", " << b;
  }
}

// ---- 512-byte Hamming code: random data against the model ----------------------------------

TEST(EccGen3, RandomSectorsMatchBitModel) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 300; ++trial) {
    Buffer data = RandomBuffer(rng, 512);
    // Some sectors sparse, some dense, so that the parities are not all near one half.
    if (trial % 3 == 1)
      for (auto& v : data) v &= static_cast<uint8_t>(rng());
    if (trial % 3 == 2)
      for (auto& v : data) v |= static_cast<uint8_t>(rng());
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const Code3 model = ModelHamming(data.data());
    EXPECT_EQ(RunEccGen3(data.data(), false), model);
    EXPECT_EQ(RunEccGen3(data.data(), true), Complement(model));
    EXPECT_EQ(RunEccGenS(data.data()), Complement(model));
    EXPECT_EQ(RunMakeEcc512(data.data()), ModelWordSwapped(data.data()));
  }
}

TEST(EccGen3, MisalignedBufferGivesSameCode) {
  std::mt19937 rng(5);
  const Buffer data = RandomBuffer(rng, 512);
  for (size_t offset = 1; offset < 8; ++offset) {
    Buffer shifted(offset, 0xA5);
    shifted.insert(shifted.end(), data.begin(), data.end());  // the sector ends at the allocation's end
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    EXPECT_EQ(RunEccGen3(shifted.data() + offset, false), ModelHamming(data.data()));
    EXPECT_EQ(RunMakeEcc512(shifted.data() + offset), ModelWordSwapped(data.data()));
  }
}

TEST(MakeEcc512, PalindromicGroupsGiveTheEccGen3Code) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 20; ++trial) {
    Buffer data(512);
    for (int u = 0; u < 128; ++u) {
      const uint8_t outer = static_cast<uint8_t>(rng()), inner = static_cast<uint8_t>(rng());
      data[4 * u] = data[4 * u + 3] = outer;
      data[4 * u + 1] = data[4 * u + 2] = inner;
    }
    EXPECT_EQ(RunMakeEcc512(data.data()), RunEccGen3(data.data(), false));
  }
}

TEST(MakeEcc512, EqualsEccGen3OfTheGroupReversedBuffer) {
  std::mt19937 rng(31);
  const Buffer data = RandomBuffer(rng, 512);
  Buffer reversed(512);
  for (int q = 0; q < 512; ++q) reversed[q ^ 3] = data[q];
  EXPECT_EQ(RunMakeEcc512(data.data()), RunEccGen3(reversed.data(), false));
}

// ---- Bit planes and the packed 256-byte codes ----------------------------------------------

// Model of stream_split: odd[i] bit k = word bit 2k+1, even[i] bit k = word bit 2k.
void ModelSplit(const uint16_t* words, uint8_t* odd, uint8_t* even) {
  for (int i = 0; i < 256; ++i) {
    odd[i] = even[i] = 0;
    for (int k = 0; k < 8; ++k) {
      odd[i] |= static_cast<uint8_t>(((words[i] >> (2 * k + 1)) & 1) << k);
      even[i] |= static_cast<uint8_t>(((words[i] >> (2 * k)) & 1) << k);
    }
  }
}

TEST(StreamSplit, KnownWordsAndRandomWords) {
  struct Case {
    uint16_t word;
    uint8_t odd;
    uint8_t even;
  };
  const Case cases[] = {{0x0000, 0x00, 0x00}, {0xFFFF, 0xFF, 0xFF}, {0xAAAA, 0xFF, 0x00},
                        {0x5555, 0x00, 0xFF}, {0x8001, 0x80, 0x01}, {0x0002, 0x01, 0x00},
                        {0x4000, 0x00, 0x80}, {0xC003, 0x81, 0x81}};
  uint16_t words[256] = {};
  for (size_t i = 0; i < std::size(cases); ++i) words[i] = cases[i].word;
  std::mt19937 rng(3);
  for (size_t i = std::size(cases); i < 256; ++i) words[i] = static_cast<uint16_t>(rng());
  uint8_t odd[256], even[256], model_odd[256], model_even[256];
  stream_split(words, odd, even);
  ModelSplit(words, model_odd, model_even);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(odd[i], cases[i].odd) << "word " << std::hex << cases[i].word;
    EXPECT_EQ(even[i], cases[i].even) << "word " << std::hex << cases[i].word;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(odd[i], model_odd[i]) << "word " << i;
    EXPECT_EQ(even[i], model_even[i]) << "word " << i;
  }
}

// Column parity C, line parities L and L' of a stream, one bit at a time.
struct StreamFields {
  int c = 0;  // bits 2..7 only: bit 2 + 2m + (bit m of j)
  int l = 0;
  int lp = 0;
  bool operator==(const StreamFields&) const = default;
};

StreamFields ModelStream(const uint8_t* s) {
  StreamFields f;
  for (int i = 0; i < 256; ++i) {
    int parity = 0;
    for (int j = 0; j < 8; ++j) {
      const int bit = (s[i] >> j) & 1;
      parity ^= bit;
      for (int m = 0; m < 3; ++m) f.c ^= bit << (2 + 2 * m + ((j >> m) & 1));
    }
    if (parity != 0) {
      f.l ^= i;
      f.lp ^= 255 - i;
    }
  }
  return f;
}

// Where each field bit sits in out[8..13]: {out byte, bit in that byte (7 = first), stream
// (0 = a, 1 = b), field (0 = C, 1 = L, 2 = L'), field bit}.
struct Placement {
  int byte, pos, stream, field, bit;
};

std::vector<Placement> Layout() {
  // Each row lists one out byte, bit 7 first, as {stream, field, bit}; field -1 = a constant zero.
  struct Src {
    int stream, field, bit;
  };
  const Src rows[6][8] = {
      {{0, 2, 4}, {1, 2, 4}, {0, 2, 3}, {1, 2, 3}, {0, 2, 2}, {1, 2, 2}, {0, 2, 1}, {1, 2, 1}},
      {{0, 2, 0}, {1, 2, 0}, {0, 0, 6}, {1, 0, 6}, {0, 0, 4}, {1, 0, 4}, {0, 0, 2}, {1, 0, 2}},
      {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}, {0, 0, 7}, {1, 0, 7}, {0, 0, 5}, {1, 0, 5}},
      {{0, 0, 3}, {1, 0, 3}, {0, 2, 7}, {1, 2, 7}, {0, 2, 6}, {1, 2, 6}, {0, 2, 5}, {1, 2, 5}},
      {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, 1, 7}, {1, 1, 7}, {0, 1, 6}, {1, 1, 6}},
      {{0, 1, 5}, {1, 1, 5}, {0, 1, 4}, {1, 1, 4}, {0, 1, 3}, {1, 1, 3}, {0, 1, 2}, {1, 1, 2}},
  };
  std::vector<Placement> out;
  for (int r = 0; r < 6; ++r)
    for (int n = 0; n < 8; ++n)
      if (rows[r][n].field >= 0)
        out.push_back({8 + r, 7 - n, rows[r][n].stream, rows[r][n].field, rows[r][n].bit});
  return out;
}

Spare16 ModelPack(const StreamFields& a, const StreamFields& b) {
  Spare16 out;
  out.fill(0xFF);
  for (int i = 8; i < 14; ++i) out[i] = 0;
  for (const Placement& p : Layout()) {
    const StreamFields& f = p.stream == 0 ? a : b;
    const int value = p.field == 0 ? f.c : p.field == 1 ? f.l : f.lp;
    out[p.byte] |= static_cast<uint8_t>(((value >> p.bit) & 1) << p.pos);
  }
  return out;
}

// The fields of both streams read back out of a 16-byte image (or out of the XOR of two).
std::array<StreamFields, 2> Unpack(const Spare16& s) {
  std::array<StreamFields, 2> f{};
  for (const Placement& p : Layout()) {
    int& field = p.field == 0 ? f[p.stream].c : p.field == 1 ? f[p.stream].l : f[p.stream].lp;
    field |= ((s[p.byte] >> p.pos) & 1) << p.bit;
  }
  return f;
}

Spare16 RunYaffs(const uint8_t* a, const uint8_t* b) {
  Spare16 out;
  out.fill(0x3C);
  yaffs_ECCCalculate(a, b, out.data());
  return out;
}

Spare16 Xor(const Spare16& x, const Spare16& y) {
  Spare16 r;
  for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8_t>(x[i] ^ y[i]);
  return r;
}

TEST(YaffsEccCalculate, LayoutUsesEveryFieldBitOnce) {
  int seen[2][3][8] = {};
  for (const Placement& p : Layout()) ++seen[p.stream][p.field][p.bit];
  for (int s = 0; s < 2; ++s) {
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_EQ(seen[s][1][bit], 1);
      EXPECT_EQ(seen[s][2][bit], 1);
      EXPECT_EQ(seen[s][0][bit], bit >= 2 ? 1 : 0);
    }
  }
}

TEST(YaffsEccCalculate, UniformStreamsGiveZeroCodes) {
  // 0x00 and 0xFF have even parity, so no index is taken, and every column parity is even.
  Spare16 expected;
  expected.fill(0xFF);
  for (int i = 8; i < 14; ++i) expected[i] = 0x00;
  for (uint8_t fa : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (uint8_t fb : {uint8_t{0x00}, uint8_t{0xFF}}) {
      const Buffer a(256, fa), b(256, fb);
      EXPECT_EQ(RunYaffs(a.data(), b.data()), expected) << int{fa} << " " << int{fb};
    }
  }
}

TEST(YaffsEccCalculate, SingleOddByteKnownImage) {
  // Stream a: byte 5 = 0x01 (one bit, j = 0): L = 5, L' = 250, C bits 2, 4, 6. Stream b: zeros.
  Buffer a(256, 0x00);
  const Buffer b(256, 0x00);
  a[5] = 0x01;
  // out[8] = L'a 4..1 (250 = 11111010b: 1, 1, 0, 1) interleaved with zeros -> 10100010b
  // out[9] = L'a.0 = 0, Ca.6 = 1, Ca.4 = 1, Ca.2 = 1 -> 00101010b
  // out[10] = La.1 = 0, La.0 = 1, Ca.7 = 0, Ca.5 = 0 -> 00100000b
  // out[11] = Ca.3 = 0, L'a.7 = 1, L'a.6 = 1, L'a.5 = 1 -> 00101010b
  // out[12] = La.7 = 0, La.6 = 0 -> 0; out[13] = La.5 .. La.2 = 0, 0, 0, 1 -> 00000010b
  const Spare16 expected{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xA2, 0x2A, 0x20, 0x2A, 0x00, 0x02, 0xFF, 0xFF};
  EXPECT_EQ(RunYaffs(a.data(), b.data()), expected);
  // The same byte in stream b lands in the other bit of every pair.
  Spare16 swapped = expected;
  for (int i = 8; i < 14; ++i) swapped[i] = static_cast<uint8_t>(expected[i] >> 1);
  EXPECT_EQ(RunYaffs(b.data(), a.data()), swapped);
}

TEST(YaffsEccCalculate, RandomStreamsMatchBitModel) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 300; ++trial) {
    const Buffer a = RandomBuffer(rng, 256), b = RandomBuffer(rng, 256);
    const Spare16 out = RunYaffs(a.data(), b.data());
    EXPECT_EQ(out, ModelPack(ModelStream(a.data()), ModelStream(b.data()))) << "trial " << trial;
    EXPECT_EQ(out[12] & 0xF0, 0) << "trial " << trial;
  }
}

// Every single-bit error of either stream changes exactly that stream's fields: L by the byte's
// index i, L' by 255 - i, and one bit of each column-parity pair chosen by the bit's index j.
TEST(YaffsEccCalculate, SingleBitErrorNamesByteAndBit) {
  std::mt19937 rng(8);
  Buffer streams[2] = {RandomBuffer(rng, 256), RandomBuffer(rng, 256)};
  const Spare16 base = RunYaffs(streams[0].data(), streams[1].data());
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 8; ++j) {
        streams[s][i] ^= static_cast<uint8_t>(1u << j);
        const Spare16 diff = Xor(base, RunYaffs(streams[0].data(), streams[1].data()));
        streams[s][i] ^= static_cast<uint8_t>(1u << j);
        const auto fields = Unpack(diff);
        StreamFields expected;
        expected.l = i;
        expected.lp = 255 - i;
        for (int m = 0; m < 3; ++m) expected.c |= 1 << (2 + 2 * m + ((j >> m) & 1));
        ASSERT_EQ(fields[s], expected) << "stream " << s << " byte " << i << " bit " << j;
        ASSERT_EQ(fields[1 - s], StreamFields{}) << "stream " << s << " byte " << i << " bit " << j;
      }
    }
  }
}

// ---- EccGen_IMI6B ---------------------------------------------------------------------------

Spare16 RunImi6b(const uint8_t* data) {
  Spare16 out;
  out.fill(0x3C);
  EccGen_IMI6B(data, out.data());
  return out;
}

Spare16 ModelImi6b(const uint8_t* data) {
  uint16_t words[256];
  for (int i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(data[2 * i] + 256 * data[2 * i + 1]);
  uint8_t odd[256], even[256];
  ModelSplit(words, odd, even);
  return ModelPack(ModelStream(odd), ModelStream(even));
}

TEST(EccGenIMI6B, FixedBytesAndRandomDataMatchModel) {
  std::mt19937 rng(606);
  for (int trial = 0; trial < 200; ++trial) {
    const Buffer data = RandomBuffer(rng, 512);
    const Spare16 out = RunImi6b(data.data());
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 14, 15}) EXPECT_EQ(out[i], 0xFF) << "byte " << i;
    EXPECT_EQ(out[12] & 0xF0, 0);
    EXPECT_EQ(out, ModelImi6b(data.data()));
  }
}

TEST(EccGenIMI6B, ErasedAndZeroSectors) {
  Spare16 expected;
  expected.fill(0xFF);
  for (int i = 8; i < 14; ++i) expected[i] = 0x00;
  EXPECT_EQ(RunImi6b(Buffer(512, 0xFF).data()), expected);
  EXPECT_EQ(RunImi6b(Buffer(512, 0x00).data()), expected);
}

// A flipped bit n of data byte q is bit n + 8 (q & 1) of word q / 2: an odd word bit lands in the
// odd plane (stream a), an even one in the even plane (stream b), at bit (word bit) / 2.
TEST(EccGenIMI6B, SingleBitErrorNamesWordAndPlane) {
  std::mt19937 rng(19);
  Buffer data = RandomBuffer(rng, 512);
  const Spare16 base = RunImi6b(data.data());
  for (int q = 0; q < 512; ++q) {
    for (int n = 0; n < 8; ++n) {
      data[q] ^= static_cast<uint8_t>(1u << n);
      const auto fields = Unpack(Xor(base, RunImi6b(data.data())));
      data[q] ^= static_cast<uint8_t>(1u << n);
      const int word_bit = n + 8 * (q & 1);
      const int stream = (word_bit & 1) != 0 ? 0 : 1;
      const int j = word_bit / 2;
      StreamFields expected;
      expected.l = q / 2;
      expected.lp = 255 - q / 2;
      for (int m = 0; m < 3; ++m) expected.c |= 1 << (2 + 2 * m + ((j >> m) & 1));
      ASSERT_EQ(fields[stream], expected) << "byte " << q << " bit " << n;
      ASSERT_EQ(fields[1 - stream], StreamFields{}) << "byte " << q << " bit " << n;
    }
  }
}

}  // namespace
