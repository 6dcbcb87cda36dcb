// "Skip ECC BL": block 0 page 0 of every socket carries that socket's placement of logical blocks 1
// to 32 and the SmartMedia Hamming code of each 256-byte chunk; the code is checked against a
// bit-serial model written here from the code's definition.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/partition/BBMgr_Skip_ECC_BL.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/partition/SmartMediaModel.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;
using bbm_test::BB_SCHEME_PARAMS;

std::array<uint8_t, 3> Code(const uint8_t* d) {
  std::array<uint8_t, 3> out{};
  SmartMediaEcc21(d, out.data());
  return out;
}

TEST(SmartMediaEcc21, KnownValuesAndTheBitSerialModel) {
  std::vector<uint8_t> d(256, 0xFF);
  EXPECT_EQ(Code(d.data()), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  std::fill(d.begin(), d.end(), 0x00);
  EXPECT_EQ(Code(d.data()), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  d[0] = 0x01;  // every line bit of index 0, the column bits of bit 0
  EXPECT_EQ(Code(d.data()), (std::array<uint8_t, 3>{0xAA, 0xAA, 0xAB}));
  d[0] = 0x00;
  d[255] = 0x80;  // the odd members of every pair
  EXPECT_EQ(Code(d.data()), (std::array<uint8_t, 3>{0x55, 0x55, 0x57}));
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(Code(d.data()), SmartMediaModel(d.data())) << n;
  }
  // One flipped bit changes exactly one bit of every parity pair: 11 bits.
  const std::array<uint8_t, 3> a = Code(d.data());
  d[77] ^= 0x10;
  const std::array<uint8_t, 3> b = Code(d.data());
  EXPECT_EQ(
      __builtin_popcount(a[0] ^ b[0]) + __builtin_popcount(a[1] ^ b[1]) + __builtin_popcount(a[2] ^ b[2]),
      11);
}

class EccBlJob : public PartitionJob, public ::testing::WithParamInterface<uint32_t> {
 protected:
  EccBlJob() { m_MaxBad = 8; }
};

TEST_P(EccBlJob, Block0Page0TellsEachSocketsPlacementAndCarriesItsCode) {
  const uint32_t width = GetParam();
  const Geometry g{64, 4, width == 8 ? 2048u : 1024u, width == 8 ? 64u : 32u, width};
  const BadLists bad = {{{2}, {}, {5, 6, 40}, {33}}};
  // The code of chunk 0 lies where the devices keep their bad-block mark: the job lets the
  // image's page carry it.
  StartJob(0x105, g, bad, 64, QmpTable({{0, 49, 40}}) + Settings{{"Check BB Marker In DataFile", 0}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  const std::vector<uint8_t> img = ImagePage(0, 0);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const std::vector<uint8_t> page = Nand(dut).PageBytes(0, 0);
    std::vector<uint8_t> want(g.PageBytes(), 0xFF);
    std::copy_n(img.begin(), 2048, want.begin());
    for (uint32_t l = 1; l <= 32; ++l) {
      uint32_t k = l, b = 0;
      for (;; ++b) {
        if (std::find(bad[dut].begin(), bad[dut].end(), b) != bad[dut].end()) continue;
        if (k-- == 0) break;
      }
      want[8 + l - 1] = static_cast<uint8_t>(b);
    }
    for (uint32_t c = 0; c < 8; ++c) {
      const std::array<uint8_t, 3> code = SmartMediaModel(want.data() + 256 * c);
      std::copy(code.begin(), code.end(), want.begin() + 2048 + 4 * c);
    }
    EXPECT_EQ(page, want) << "DUT " << dut;
    // The rest of block 0 and every other block are the image's.
    EXPECT_EQ(Nand(dut).PageBytes(0, 1), ImagePage(0, 1));
  }
  EXPECT_EQ(Nand(0).PageBytes(0, 0)[8], 0x01);
  EXPECT_EQ(Nand(0).PageBytes(0, 0)[9], 0x03);
  EXPECT_EQ(Nand(1).PageBytes(0, 0)[9], 0x02);
  const std::vector<Part> parts = {{0, 49, 40}};
  auto where = [&](uint32_t dut, uint32_t l) { return QmpPhys(parts, bad[dut], l); };
  auto own = [](uint32_t, uint32_t l, uint32_t page) { return l == 0 && page == 0; };
  ExpectDevices(64, where, own);
  // Each socket read alone: block 0 page 0 as that socket's device holds it (checked above), the
  // image's blocks, the spare room reading the blocks the walk goes on to, nothing behind it.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(parts, bad[dut], l); }, where, own);
}

INSTANTIATE_TEST_SUITE_P(Widths, EccBlJob, ::testing::Values(8u, 16u),
                         [](const auto& info) { return "X" + std::to_string(info.param); });

class EccBlInit : public bbm_test::BbmTest {
 protected:
  BadBlockMgr* Build(BB_SCHEME_PARAMS p, const std::vector<Part>& parts) {
    p.flashapi_p = &host;
    host.SetSectorCount(p.dev_blocks);
    for (const auto& s : QmpTable(parts)) host.SetValue(s.first, s.second);
    return Make<BBMgr_Skip_ECC_BL>(p);
  }
};

TEST_F(EccBlInit, RefusedGeometries) {
  BadBlockMgr* s = Build(BB_SCHEME_PARAMS{64, 64, 4, 4, 512, 16, nullptr, 8, 0, 0, 0, 0, 0}, {{0, 9, 8}});
  EXPECT_EQ(bbm_test::Raised([&] { s->Initialize(); }).text, "Page Size is not supported");
  s = Build(BB_SCHEME_PARAMS{33, 33, 4, 4, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0}, {{0, 9, 8}});
  EXPECT_EQ(bbm_test::Raised([&] { s->Initialize(); }).text,
            "Device is too small for the boot loader block table");
  s = Build(BB_SCHEME_PARAMS{34, 34, 4, 4, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0}, {{0, 9, 8}});
  s->Initialize();
}

TEST_F(EccBlInit, ABlockBeyond255InTheTableFailsThatSocket) {
  BadBlockMgr* s =
      Build(BB_SCHEME_PARAMS{512, 512, 4, 300, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0}, {{0, 511, 40}});
  s->Initialize();
  s->NewDevicesNotify();
  for (uint32_t b = 20; b < 260; ++b) s->ReportBadBlock(0x2, b);
  EXPECT_FALSE(s->BadBlocksReadNotify());
  // DUT 1: logical 19 -> 19, logical 20 -> 260.
  const auto log = host.EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Boot loader block 20 lies beyond block 255 on SKT 3 \n"),
            log.end());
  EXPECT_EQ(host.FailReports(), (std::vector<sim::SimHost::FailReport>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  EXPECT_EQ(static_cast<BBMgr_Skip_ECC_BL*>(s)->m_blk_table_p[1][19], 0x04);  // 260 & 0xFF
  EXPECT_EQ(static_cast<BBMgr_Skip_ECC_BL*>(s)->m_blk_table_p[0][19], 20);
}

}  // namespace
