// The V310 4-bit sector code against a bit-serial division written here from its definition,
// the known units (zeros, 0xFF, m(x) = 1) and the bytes it must leave alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bbm/fs/MtkV310Bch.h"
#include "fs_test_util.h"

namespace {

// m(x): stream bit k = bit k mod 8 of byte k / 8 is the coefficient of x^(4159 - k);
// r(x) = m(x) x^52 mod g(x); x^(51 - i) goes to stream bit 4160 + i.
std::vector<uint8_t> SlowUnit(std::vector<uint8_t> u) {
  const uint64_t g = 0x14523043AB86ABull;
  const uint64_t mask = (1ull << 52) - 1;
  uint64_t r = 0;
  for (uint32_t k = 0; k < 4160; ++k) {
    const uint64_t in = u[k / 8] >> (k % 8) & 1u;
    const uint64_t top = (r >> 51 & 1u) ^ in;
    r = (r << 1) & mask;
    if (top != 0) r ^= g & mask;
  }
  for (uint32_t i = 0; i < 52; ++i) {
    const uint32_t k = 4160 + i;
    const uint8_t bit = static_cast<uint8_t>(1u << (k % 8));
    if ((r >> (51 - i) & 1u) != 0) {
      u[k / 8] |= bit;
    } else {
      u[k / 8] &= static_cast<uint8_t>(~bit);
    }
  }
  return u;
}

std::vector<uint8_t> Coded(std::vector<uint8_t> u) {
  mtk_v310::make_ecc_512_4bit_v31(u.data());
  return u;
}

TEST(MtkV310Bch, KnownUnits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> unit;
    std::vector<uint8_t> parity;  // bytes 520..526 after coding
  };
  std::vector<uint8_t> one(528, 0);
  one[519] = 0x80;
  const Case cases[] = {
      {"zeros", std::vector<uint8_t>(528, 0), std::vector<uint8_t>(7, 0)},
      {"ones", std::vector<uint8_t>(528, 0xFF), {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC}},
      {"m = 1", one, {0xA2, 0xC4, 0x20, 0x5C, 0x1D, 0x56, 0x0D}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> out = Coded(c.unit);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 520, out.begin() + 527), c.parity) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 520),
              std::vector<uint8_t>(c.unit.begin(), c.unit.begin() + 520))
        << c.name;
    EXPECT_EQ(out[527], c.unit[527]) << c.name;
    EXPECT_EQ(out[526] & 0xF0, c.unit[526] & 0xF0) << c.name;
  }
}

TEST(MtkV310Bch, RandomUnitsMatchTheDivisionAndKeepTheirTail) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    const std::vector<uint8_t> u = fs_test::RandomBytes(528, seed);
    const std::vector<uint8_t> out = Coded(u);
    EXPECT_EQ(out, SlowUnit(u)) << seed;
    // Whatever bytes 520..527 held before, only the parity bits change.
    std::vector<uint8_t> v = u;
    for (int k = 520; k < 528; ++k) v[k] = static_cast<uint8_t>(~v[k]);
    const std::vector<uint8_t> out2 = Coded(v);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 526, out2.begin())) << seed;
    EXPECT_EQ(out2[526] & 0x0F, out[526] & 0x0F) << seed;
    EXPECT_EQ(out2[526] & 0xF0, v[526] & 0xF0) << seed;
    EXPECT_EQ(out2[527], v[527]) << seed;
  }
}

}  // namespace
