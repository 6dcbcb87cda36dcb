// The NAND bus layer's plain cycles: the per-DUT address cycle, data writes to every DUT at
// once, and the FPGA compares, plain and counting bit errors, on 8- and 16-bit data from aligned
// and unaligned buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_nandapi_fake.h"

namespace nandapi_test {
namespace {

class NandApiBus : public NandApiFixture {
 protected:
  void SetUp() override {
    NandApiFixture::SetUp();
    Make(8);
    api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(6), static_cast<PIN_NAME_E>(5),
                  static_cast<PIN_NAME_E>(165),
                  static_cast<PIN_NAME_E>(164));  // ALE = control bit 5, CLE = bit 4
  }
  // The bytes of `src` at an aligned and at an unaligned place.
  struct Placed {
    std::vector<uint8_t> store = std::vector<uint8_t>(4096 + 8);
    const uint8_t* at(size_t misalign, const std::vector<uint8_t>& src) {
      uint8_t* p = store.data();
      while ((reinterpret_cast<uintptr_t>(p) & 3u) != 0) ++p;
      p += misalign;
      std::memcpy(p, src.data(), src.size());
      return p;
    }
  };
};

TEST_F(NandApiBus, AddressCycleGivesEveryDutItsOwnWordInOneGangWrite) {
  bus.Poke16(Map::kAux7, 0x1234);
  bus.Poke32(Map::kFpgaCtrl, 0x0F);
  struct Seen {
    uint16_t addr[4];
    uint16_t subst;
    uint32_t ctrl;
  };
  std::vector<Seen> seen;
  bus.onWrite[Map::kGangPort] = [&](uint32_t) {
    Seen s{};
    for (uint32_t i = 0; i < 4; ++i) s.addr[i] = bus.Peek16(Map::kDutAddr0 + 2 * i);
    s.subst = bus.Peek16(Map::kAux7);
    s.ctrl = bus.Peek32(Map::kFpgaCtrl);
    seen.push_back(s);
  };
  const uint16_t addr[4] = {0x11, 0x22, 0x33, 0x44};
  bus.trace = true;
  api->AddrWriteSet(addr);

  ASSERT_EQ(seen.size(), 1u);  // one address cycle
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[0].addr[i], addr[i]) << i;
  EXPECT_EQ(seen[0].subst, 0xFFFF);
  EXPECT_EQ(seen[0].ctrl, 0x0Fu | 0x20u);  // ALE high, CE bits untouched
  // Afterwards ALE is low, the substitution register is back and the address registers are clear.
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0x0Fu);
  EXPECT_EQ(bus.Peek16(Map::kAux7), 0x1234);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.Peek16(Map::kDutAddr0 + 2 * i), 0);
  // The writes, in order.
  std::vector<Access> writes;
  for (const Access& x : bus.log) {
    if (x.kind == 'W') writes.push_back(x);
  }
  const std::vector<Access> expected = {
      {'W', 2, Map::kDutAddr0, 0x11},     {'W', 2, Map::kDutAddr0 + 2, 0x22},
      {'W', 2, Map::kDutAddr0 + 4, 0x33}, {'W', 2, Map::kDutAddr0 + 6, 0x44},
      {'W', 2, Map::kAux7, 0xFFFF},       {'W', 4, Map::kFpgaCtrl, 0x2F},
      {'W', 2, Map::kGangPort, 0},        {'W', 4, Map::kFpgaCtrl, 0x0F},
      {'W', 2, Map::kAux7, 0x1234},       {'W', 2, Map::kDutAddr0, 0},
      {'W', 2, Map::kDutAddr0 + 2, 0},    {'W', 2, Map::kDutAddr0 + 4, 0},
      {'W', 2, Map::kDutAddr0 + 6, 0},
  };
  EXPECT_EQ(writes, expected);
}

TEST_F(NandApiBus, DataWritesAreTheBufferInMemoryOrderWhateverItsAlignment) {
  std::vector<uint8_t> src(20);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    bool wide;
    uint32_t n;
  } cases[] = {{false, 20}, {false, 19}, {true, 10}, {true, 9}};
  for (const Case& c : cases) {
    std::vector<std::vector<Access>> traces;
    for (size_t misalign : {0, 1, 2, 3}) {
      Placed pl;
      const uint8_t* p = pl.at(misalign, src);
      bus.log.clear();
      bus.trace = true;
      if (c.wide) {
        api->DataWriteBuff16(p, c.n);
      } else {
        api->DataWriteBuff8(p, c.n);
      }
      bus.trace = false;
      traces.push_back(bus.log);
    }
    ASSERT_EQ(traces[0].size(), c.n);
    for (uint32_t k = 0; k < c.n; ++k) {
      const uint32_t v = c.wide ? (src[2 * k] << 8 | src[2 * k + 1]) : src[k];
      EXPECT_EQ(traces[0][k], (Access{'W', 2, Map::kGangPort, v})) << k;
    }
    for (size_t m = 1; m < traces.size(); ++m) EXPECT_EQ(traces[m], traces[0]) << "misalign " << m;
  }
}

TEST_F(NandApiBus, PlainCompareAnswersEveryDutThatEverDiffered) {
  bus.gangModel = true;
  bus.gangWidthMask = 0xFF;
  const std::vector<uint8_t> expect = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto& d : bus.gangData) d.assign(expect.begin(), expect.end());
  bus.gangData[1][6] = 0x77;  // DUT 2
  bus.gangData[3][0] = 0x00;  // DUT 4
  EXPECT_EQ(api->DataCompareBuff8(expect.data(), 8), 0xA);
  bus.gangIndex = 0;
  EXPECT_EQ(api->DataCompareBuff8(expect.data(), 0), 0);
  EXPECT_EQ(bus.gangIndex, 0u);
  // The compare mask hides the bits to ignore.
  bus.Poke16(Map::kCompMask, 0x00FF);
  EXPECT_EQ(api->DataCompareBuff8(expect.data(), 8), 0);

  bus.Poke16(Map::kCompMask, 0);
  bus.gangIndex = 0;
  bus.gangWidthMask = 0xFFFF;
  const std::vector<uint8_t> words = {0x12, 0x34, 0x56, 0x78};
  for (auto& d : bus.gangData) d = {0x1234, 0x5678};
  bus.gangData[2][1] = 0x5679;  // DUT 3
  EXPECT_EQ(api->DataCompareBuff16(words.data(), 2), 0x4);
}

struct CountCase {
  const char* name;
  bool wide;
  uint32_t n;
  int allowed;
  // Flips: DUT, element index, XOR mask.
  std::vector<std::array<uint32_t, 3>> flips;
  uint16_t mask;
  std::array<uint32_t, 4> firstFail;
};

class NandApiCount : public NandApiBus, public ::testing::WithParamInterface<CountCase> {};

TEST_P(NandApiCount, BitErrorsAreCountedPerDutUpToTheTolerance) {
  const CountCase& c = GetParam();
  const uint32_t bytes = c.wide ? 2 * c.n : c.n;
  std::vector<uint8_t> src(bytes);
  for (uint32_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint16_t> words(c.n);
  for (uint32_t k = 0; k < c.n; ++k)
    words[k] = c.wide ? static_cast<uint16_t>(src[2 * k] << 8 | src[2 * k + 1]) : src[k];

  std::vector<std::vector<Access>> traces;
  for (size_t misalign : {0, 1, 2, 3}) {
    for (auto& d : bus.gangData) d = words;
    for (const auto& f : c.flips) bus.gangData[f[0]][f[1]] ^= static_cast<uint16_t>(f[2]);
    bus.gangModel = true;
    bus.gangWidthMask = c.wide ? 0xFFFF : 0xFF;
    bus.gangIndex = 0;
    bus.dutDataReads = {};
    Placed pl;
    const uint8_t* p = pl.at(misalign, src);
    uint32_t firstFail[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    bus.log.clear();
    bus.trace = true;
    const uint16_t mask = c.wide ? api->DataCompareBuff16(p, c.n, c.allowed, firstFail)
                                 : api->DataCompareBuff8(p, c.n, c.allowed, firstFail);
    bus.trace = false;
    traces.push_back(bus.log);
    EXPECT_EQ(mask, c.mask) << "misalign " << misalign;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(firstFail[i], c.firstFail[i]) << "DUT " << i + 1 << " misalign " << misalign;
  }
  for (size_t m = 1; m < traces.size(); ++m) EXPECT_EQ(traces[m], traces[0]) << "misalign " << m;
  // Without an output array the result is the same.
  bus.gangIndex = 0;
  const uint16_t mask = c.wide ? api->DataCompareBuff16(src.data(), c.n, c.allowed, nullptr)
                               : api->DataCompareBuff8(src.data(), c.n, c.allowed, nullptr);
  EXPECT_EQ(mask, c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NandApiCount,
    ::testing::Values(
        CountCase{"NoErrors", false, 64, 0, {}, 0, {0, 0, 0, 0}},
        // Tolerance 0: the first differing bit fails the DUT.
        CountCase{"Allowed0", false, 64, 0, {{0, 5, 0x10}, {0, 9, 0x01}}, 0x1, {5 | 1u << 24, 0, 0, 0}},
        // Tolerance 1: one flipped bit passes; the second fails, recorded with count 2.
        CountCase{"Allowed1",
                  false,
                  64,
                  1,
                  {{1, 3, 0x80}, {1, 40, 0x02}, {2, 4, 0x04}, {3, 7, 0x03}},
                  0xA,
                  {0, 40 | 2u << 24, 0, 7 | 2u << 24}},
        // An odd length and a mismatch in the last byte.
        CountCase{"OddLength", false, 63, 2, {{2, 62, 0xFF}}, 0x4, {0, 0, 62 | 8u << 24, 0}},
        // 16-bit data: all 16 bits of a word count.
        CountCase{"Wide",
                  true,
                  32,
                  3,
                  {{3, 2, 0xFFFF}, {0, 31, 0x8001}, {1, 0, 0x0100}},
                  0x8,
                  {0, 0, 0, 2 | 16u << 24}},
        CountCase{"WideOddLength", true, 33, 0, {{1, 32, 0x4000}}, 0x2, {0, 32 | 1u << 24, 0, 0}},
        // A count beyond 255 is shown as 255.
        CountCase{"Saturates",
                  true,
                  40,
                  250,
                  {{0, 0, 0xFFFF},
                   {0, 1, 0xFFFF},
                   {0, 2, 0xFFFF},
                   {0, 3, 0xFFFF},
                   {0, 4, 0xFFFF},
                   {0, 5, 0xFFFF},
                   {0, 6, 0xFFFF},
                   {0, 7, 0xFFFF},
                   {0, 8, 0xFFFF},
                   {0, 9, 0xFFFF},
                   {0, 10, 0xFFFF},
                   {0, 11, 0xFFFF},
                   {0, 12, 0xFFFF},
                   {0, 13, 0xFFFF},
                   {0, 14, 0xFFFF},
                   {0, 15, 0xFFFF},
                   {0, 16, 0xFFFF}},
                  0x1,
                  {15 | 255u << 24, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST_F(NandApiBus, CountingTouchesOnlyDutsThatMismatchedWithinTheTolerance) {
  std::vector<uint8_t> src(16, 0x5A);
  for (auto& d : bus.gangData) d.assign(16, 0x5A);
  for (uint32_t k = 0; k < 16; ++k) bus.gangData[0][k] = 0x5B;  // DUT 1 differs in every byte
  bus.gangData[2][3] = 0x5B;                                    // DUT 3 once
  bus.gangModel = true;
  uint32_t ff[4];
  EXPECT_EQ(api->DataCompareBuff8(src.data(), 16, 2, ff), 0x1);
  EXPECT_EQ(ff[0], 2u | 3u << 24);
  // DUT 1's register is read until its count passes 2; DUT 3's once; the others never.
  EXPECT_EQ(bus.dutDataReads, (std::array<uint32_t, 4>{3, 0, 1, 0}));
  // A negative tolerance tolerates nothing, and still fails only DUTs with bit errors.
  bus.gangIndex = 0;
  EXPECT_EQ(api->DataCompareBuff8(src.data(), 16, -1, ff), 0x5);
  EXPECT_EQ(ff[1], 0u);
}

TEST_F(NandApiBus, AMismatchWithNoCountedBitErrorsStillFails) {
  // The FPGA flags DUT 2 at byte 4, but its data register reads back the expected byte (a glitch
  // on the compare path): the DUT fails even with a tolerance, counted no further.
  std::vector<uint8_t> src(8, 0x3C);
  for (auto& d : bus.gangData) d.assign(8, 0x3C);
  bus.gangData[1][4] = 0x3D;
  bus.gangModel = true;
  bus.onRead[Map::kDutData0 + 2] = [](uint32_t) { return 0x3Cu; };
  uint32_t ff[4];
  EXPECT_EQ(api->DataCompareBuff8(src.data(), 8, 3, ff), 0x2);
  EXPECT_EQ(ff[1], 4u);  // offset 4, count 0
  EXPECT_EQ(bus.dutDataReads[1], 1u);
}

}  // namespace
}  // namespace nandapi_test
