// The MTK spare codes against a brute-force parity oracle written from their definition (bit
// address a = 8 x byte + bit; E(k), O(k) the parities of the bits whose address has bit k = 0 or
// 1) and the known values; the spare layouts byte for byte as one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/fs/MtkSpareCodes.h"
#include "fs_test_util.h"
#include "mtk_ref.h"

namespace {

using namespace mtk_ref;

// Copies the four code bytes out of the stack buffer through the vector's iterator-pair
// constructor. GetECCVal takes the data first and the output second; the two wrappers below pass
// the output first.
std::vector<uint8_t> Ecc512(const std::vector<uint8_t>& d) {
  uint8_t e[4];
  mtk_spare::GetECCVal(d.data(), e);
  return {e, e + 4};
}
// The code covers 256 bytes, so when the caller passes a 512-byte unit only its first half counts.
std::vector<uint8_t> Ecc256(const std::vector<uint8_t>& d) {
  uint8_t e[3];
  mtk_spare::make_ecc_256_ECC2(e, d.data());
  return {e, e + 3};
}
// Covers just the first 8 bytes of whatever is passed.
std::vector<uint8_t> Ecc8(const std::vector<uint8_t>& d) {
  uint8_t e[2];
  mtk_spare::make_ecc_8_ECC2(e, d.data());
  return {e, e + 2};
}

TEST(MtkSpareCodes, KnownValues) {
  std::vector<uint8_t> s(512, 0);
  s[0] = 0x01;
  // The set bit has address 0, so all twelve address bits are 0: the twelve E parities are 1
  // (0xFF, 0x0F) and the O parities stay 0.
  EXPECT_EQ(Ecc512(s), (std::vector<uint8_t>{0xFF, 0x0F, 0x00, 0x00}));
  // Cleared so that the next unit again has a single set bit, now at address 8 x 511 + 7 = 4095,
  // where all twelve address bits are 1 and only the O parities are set.
  s[0] = 0;
  s[511] = 0x80;
  EXPECT_EQ(Ecc512(s), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x0F}));
  // With a uniform fill each parity runs over half the bits, an even count (2048 of 4096 in the
  // long unit), so 0x00 and 0xFF give the same code. In the two shorter codes, even parities do
  // not come out as zero bytes.
  for (uint8_t fill : {0x00, 0xFF}) {
    EXPECT_EQ(Ecc512(std::vector<uint8_t>(512, fill)), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Ecc256(std::vector<uint8_t>(256, fill)), (std::vector<uint8_t>{0x7F, 0xF7, 0xFF}));
    EXPECT_EQ(Ecc8(std::vector<uint8_t>(8, fill)), (std::vector<uint8_t>{0x7F, 0x7F}));
  }
}

TEST(MtkSpareCodes, RandomUnitsMatchTheParityOracle) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::vector<uint8_t> d = fs_test::RandomBytes(512, seed);
    // Seed 1 sets bit 1 of byte 67, seed 8 sets bit 0 of byte 24. Seeds 4 to 7 land at byte 268 or
    // above, so the 256-byte code sees zeros there, and the 8-byte code sees zeros for all eight.
    if (seed <= 8) {  // single set bits
      d.assign(512, 0);
      d[(seed * 67) % 512] = static_cast<uint8_t>(1u << (seed % 8));
    }
    EXPECT_EQ(Ecc512(d), RefEcc512(d.data())) << seed;
    EXPECT_EQ(Ecc256(d), RefEcc256(d.data())) << seed;
    EXPECT_EQ(Ecc8(d), RefEcc8(d.data())) << seed;
    // The top two bits of the second byte are fixed at 01 whatever the data.
    EXPECT_EQ(Ecc8(d)[1] & 0xC0, 0x40) << seed;
  }
}

// ---- Spare layouts ----

class MtkSpareLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MtkSpareLayouts, SpareIsByteForByteTheTables) {
  const LayoutCase& c = GetParam();
  mtk_spare::MtkSpareLayout l;
  l.main_bytes = c.main_bytes;
  l.spare_bytes = c.spare_bytes;
  l.version = c.version;
  l.header_sectors = c.header_sectors;
  l.header_value = c.header_value;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::vector<uint8_t> page = fs_test::RandomBytes(c.main_bytes + c.spare_bytes, seed);
    // Built before SetSpare, which writes the spare bytes in place. The spare area starts out
    // random, so bytes a layout leaves alone are compared too.
    const std::vector<uint8_t> want = RefSpare(c, page, 0x12345678u + seed);
    mtk_spare::SetSpare(l, page.data(), c.header, 0x12345678u + seed);
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + c.main_bytes, page.end()), want) << seed;
  }
}

// The first field becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, MtkSpareLayouts,
                         ::testing::Values(LayoutCase{"L1_header_2k_two", 1, true, 2048, 64, 2, true},
                                           LayoutCase{"L1_header_2k_four", 1, true, 2048, 64, 4, true},
                                           LayoutCase{"L1_header_2k_novalue", 1, true, 2048, 64, 4, false},
                                           LayoutCase{"L1_normal_2k", 1, false, 2048, 64, 2, true},
                                           LayoutCase{"L1_header_small", 1, true, 512, 16, 2, true},
                                           LayoutCase{"L1_normal_small", 1, false, 512, 16, 2, true},
                                           LayoutCase{"L1_normal_small_x16", 1, false, 1024, 32, 2, true},
                                           LayoutCase{"L2_header_2k_two", 2, true, 2048, 64, 2, true},
                                           LayoutCase{"L2_header_2k_four", 2, true, 2048, 64, 4, true},
                                           LayoutCase{"L2_normal_2k", 2, false, 2048, 64, 2, true},
                                           LayoutCase{"L2_header_small", 2, true, 512, 16, 2, true},
                                           LayoutCase{"L2_normal_small", 2, false, 512, 16, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Page and spare sizes are not set here, so the test relies on the struct's defaults matching the
// 2048 + 64-byte page.
TEST(MtkSpareLayout, UnnamedBytesKeepTheirValues) {
  // Layout 2 leaves segment bytes 0..7 alone and covers them by the header code; layout 1's
  // header form leaves spare bytes 0..3 alone.
  mtk_spare::MtkSpareLayout l;
  l.version = 2;
  l.header_sectors = 2;
  std::vector<uint8_t> page(2112, 0xFF);
  for (int k = 0; k < 8; ++k) page[2048 + k] = static_cast<uint8_t>(0xA0 + k);
  mtk_spare::SetSpare(l, page.data(), true, 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(page[2048 + k], 0xA0 + k);
  // The code over segment bytes 0..7 sits in bytes 14 and 15 of the same segment.
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048 + 14, page.begin() + 2048 + 16),
            RefEcc8(page.data() + 2048));
  // Segments 2 and 3 are not touched in the two-sector header form.
  for (int k = 32; k < 64; ++k) EXPECT_EQ(page[2048 + k], 0xFF) << k;
  l.version = 1;
  // Refilled to wipe what layout 2 wrote; the value 7 then shows up low byte first in spare bytes
  // 4..7.
  page.assign(2112, 0x5A);
  mtk_spare::SetSpare(l, page.data(), true, 7);
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.begin() + 2056),
            (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A, 7, 0, 0, 0}));
}

}  // namespace
