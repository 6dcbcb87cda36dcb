// "HVL NAND Training" in real jobs: the RBA and its selection, the replacements, the table pages of
// both table blocks built here from the bad blocks (next free block, bit mask, bad-block table,
// the 22-bit spare code against a bit-serial model), x8 and x16, small pages without the code, the
// read-back of each socket alone, the overflow failure and the refusals.
#include <gtest/gtest.h>

#include <map>

#include "bbm/reserved/BBMgr_MTK_HVL.h"
#include "hvl_model.h"
#include "remap_job.h"

namespace remap_test {
namespace {

using namespace hvl_model;

TEST(HvlCode, VectorsAndSweep) {
  Bytes page(2112, 0xFF);
  std::fill_n(page.begin(), 2048, 0);
  page[0] = 0x01;
  page[256 + 255] = 0x80;
  std::fill_n(page.begin() + 512, 256, 0xFF);
  BBMgr_MTK_HVL hvl(16, 16, 4, 1, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0, 0);
  hvl.UpdateECCLargeBlk(page.data(), page.data() + 2048);
  const uint8_t* sp = page.data() + 2048;
  EXPECT_EQ(Bytes(sp + 8, sp + 12), (Bytes{0x00, 0x00, 0xFF, 0x07}));   // chunk 0: bit 0 of byte 0
  EXPECT_EQ(Bytes(sp + 12, sp + 16), (Bytes{0xFF, 0x07, 0x00, 0x00}));  // chunk 1: bit 7 of byte 255
  EXPECT_EQ(Bytes(sp + 24, sp + 28), Bytes(4, 0));                      // chunk 2: all 0xFF
  EXPECT_EQ(Bytes(sp + 28, sp + 32), Bytes(4, 0));                      // chunk 3: all zero
  EXPECT_EQ(Bytes(sp, sp + 8), Bytes(8, 0xFF));                         // untouched
  EXPECT_EQ(Bytes(sp + 16, sp + 24), Bytes(8, 0xFF));
  // Every single bit of a random chunk against the model, and the one-bit helpers.
  Bytes c(256);
  uint32_t x = 17;
  for (auto& v : c) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (uint32_t s = 0; s < 2048; s += 7) {
    c[s / 8] ^= static_cast<uint8_t>(1u << (s % 8));
    Bytes pg(2112, 0xFF);
    for (int k = 0; k < 8; ++k) std::copy(c.begin(), c.end(), pg.begin() + 256 * k);
    hvl.UpdateECCLargeBlk(pg.data(), pg.data() + 2048);
    const auto m = ChunkModel(c.data());
    ASSERT_EQ(Bytes(pg.begin() + 2048 + 56 + 4, pg.begin() + 2048 + 64), Bytes(m.begin(), m.end())) << s;
    const uint32_t a = m[0] | m[1] << 8, b = m[2] | m[3] << 8;
    for (uint32_t t = 0; t < 11; ++t) {
      ASSERT_EQ(BBMgr_MTK_HVL::calculate_ecc1(c.data(), 1u << t), static_cast<int>((a >> t) & 1u));
      ASSERT_EQ(BBMgr_MTK_HVL::calculate_ecc2(c.data(), 1u << t), static_cast<int>((b >> t) & 1u));
    }
  }
}

class HvlJob : public RemapJob {
 protected:
  Model ModelOf(const std::vector<uint32_t>& bad, uint32_t bbt, uint32_t maskSize) const {
    return hvl_model::ModelOf(m_Geo, bad, bbt, maskSize);
  }
  Bytes TablePage(const Model& m, uint32_t logical, uint32_t page, uint32_t bbt) const {
    return hvl_model::TablePage(m_Geo, m_Image, m, logical, page, bbt);
  }
  void Check(const BadLists& bad, uint32_t bbt, uint32_t maskSize, const std::vector<uint32_t>& failing) {
    const uint32_t D = m_Geo.blocks;
    const uint32_t start = D - bbt - 2;
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      const Model m = ModelOf(bad[d], bbt, maskSize);
      for (uint32_t p = 0; p < m_Geo.pages; ++p) {
        ASSERT_EQ(Nand(d).PageBytes(m.t0, p), TablePage(m, D - 1, p, bbt)) << "DUT " << d << " page " << p;
        ASSERT_EQ(Nand(d).PageBytes(m.t1, p), TablePage(m, D - 2, p, bbt)) << "DUT " << d << " page " << p;
      }
      for (uint32_t l = 0; l < start; ++l) {
        const uint32_t phys = m.repl.count(l) != 0 ? m.repl.at(l) : l;
        if (l % 61 != 0 && m.repl.count(l) == 0) continue;
        for (uint32_t p = 0; p < m_Geo.pages; ++p)
          ASSERT_EQ(Nand(d).PageBytes(phys, p), ImagePage(l, p)) << "DUT " << d << " logical " << l;
      }
      for (uint32_t b = start; b < D; ++b) {
        const bool used = b == m.t0 || b == m.t1 ||
                          std::any_of(m.repl.begin(), m.repl.end(), [&](auto& e) { return e.second == b; });
        ASSERT_TRUE(used || BlockUntouched(d, b)) << "DUT " << d << " block " << b;
      }
    }
    // Each socket read alone: the image at every user block, the socket's table pages at the last
    // two logical blocks; the RBA's logical blocks below them are not programmed and not compared.
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      const Model m = ModelOf(bad[d], bbt, maskSize);
      ExpectReadBack(d, D, [&](uint32_t l, uint32_t p) {
        if (l < start) return ImagePage(l, p);
        return l + 2 >= D ? TablePage(m, l, p, bbt) : Bytes();
      });
    }
  }
};

struct JobCase {
  const char* name;
  Geometry g;
};
class HvlTableJob : public HvlJob, public ::testing::WithParamInterface<JobCase> {};

// 1,024 blocks, "Bad Block Table Size" 20: RBA 1,002 .. 1,023. DUT 0 holds the example {7, 1,010,
// 1,023}: tables 1,022 and 1,021, 7 -> 1,002, 1,010 keeps itself, next free block 1,003 (EB 03).
// DUT 2's RBA start is bad: 5 -> 1,003. DUT 3 has 11 bad user blocks, more than the table's 10
// entries: failed with the overflow line.
TEST_P(HvlTableJob, ExampleTablesAndImage) {
  const JobCase& c = GetParam();
  const BadLists bad = {{{7, 1010, 1023}, {}, {5, 1002}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
  StartJob(kHvl, c.g, bad, 20, 1024, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}});
  BadBlockMgr* s = m_Alg->m_bb_mgr_p;
  EXPECT_EQ(s->m_blk_bad_max, 20u);
  EXPECT_EQ(dynamic_cast<BBMgr_MTK_HVL*>(s)->m_user_blocks, 1002u);
  for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(m_Host.SectorSelGet(1, b), b < 1002 || b >= 1022) << b;
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Bad block Table overflow : 11 bad blocks on DUT4 \n"));
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x8, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  Check(bad, 20, 128, {3});
  // The example's bytes on DUT 0, in the device's byte order.
  const Model m = ModelOf(bad[0], 20, 128);
  EXPECT_EQ(m.t0, 1022u);
  EXPECT_EQ(m.t1, 1021u);
  EXPECT_EQ(m.next, 1003u);
  const bool x16 = c.g.width == 16;
  const Bytes p0 = Nand(0).PageBytes(1022, 0);
  EXPECT_EQ(p0[x16 ? 13 : 12], 0xEB);
  EXPECT_EQ(p0[x16 ? 12 : 13], 0x03);
  const Bytes p3 = Nand(0).PageBytes(1022, 3);
  EXPECT_EQ(p3[x16 ? 1 : 0], 0x7F);
  const Bytes p4 = Nand(0).PageBytes(1021, 4);
  EXPECT_EQ(p4[x16 ? 1 : 0], 0x07);
  EXPECT_EQ(p4[x16 ? 0 : 1], 0x00);
  EXPECT_EQ(p4[x16 ? 3 : 2], 0xFF);
  EXPECT_EQ(Nand(0).PageBytes(1002, 0), ImagePage(7, 0));
}

INSTANTIATE_TEST_SUITE_P(Pages, HvlTableJob,
                         ::testing::Values(JobCase{"Large_x8", Geometry{1024, 8, 2048, 64, 8}},
                                           JobCase{"Large_x16", Geometry{1024, 8, 1024, 32, 16}},
                                           JobCase{"Small512_x8", Geometry{1024, 8, 512, 16, 8}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HvlJob, RangeRefusals) {
  const Geometry g{1024, 8, 2048, 64, 8};
  StartJob(kHvl, g, {}, 20, 1024, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  BadBlockMgr* s = m_Alg->m_bb_mgr_p;
  uint32_t phys[4];
  EXPECT_EQ(stdnand_test::Raised([&] { s->BlockNumTranslate(1024, phys); }).code, 40u);
  s->BlockNumTranslate(1010, phys);  // a logical RBA block stands for itself
  EXPECT_EQ(phys[0], 1010u);
  ImagePageInfo w = m_Host.ImageWindow(g.BlockBytes());
  BadBlockMgr::DATA_MODE_E mode{};
  uint8_t* data[4];
  EXPECT_EQ(stdnand_test::Raised([&] { s->PageDataGet(1023, 8, mode, data, w); }).code, 40u);
  s->PageDataGet(1010, 0, mode, data, w);
  EXPECT_EQ(data[0], nullptr);
}

// An image description smaller than the device: the table blocks' pages are not in it.
TEST_F(HvlJob, SmallImageRaisesWhenTheTablesAreFetched) {
  const Geometry g{1024, 8, 2048, 64, 8};
  Prepare(kHvl, g, {}, 20, 1024, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}});
  m_Description.m_Params.img_blocks = 1000;
  Start(m_Description);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ImagePageInfo w = m_Host.ImageWindow(g.BlockBytes());
  BadBlockMgr::DATA_MODE_E mode{};
  uint8_t* data[4];
  EXPECT_EQ(stdnand_test::Raised([&] { m_Alg->m_bb_mgr_p->PageDataGet(1023, 0, mode, data, w); }).code, 40u);
}

struct RefuseCase {
  const char* name;
  Geometry g;
  Settings s;
  const char* text;
};
class HvlRefuseJob : public HvlJob, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(HvlRefuseJob, RefusedAtInitialize) {
  const RefuseCase& c = GetParam();
  Prepare(kHvl, c.g, {}, 20, 16, c.s);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, c.text);
}

const Geometry kG{1024, 8, 2048, 64, 8};
INSTANTIATE_TEST_SUITE_P(
    Cases, HvlRefuseJob,
    ::testing::Values(
        RefuseCase{
            "MissingBbt", kG, {{"Bit Mask Table Size", 128}}, "Missing parameter: Bad Block Table Size"},
        RefuseCase{
            "MissingMask", kG, {{"Bad Block Table Size", 20}}, "Missing parameter: Bit Mask Table Size"},
        RefuseCase{"RbaTooBig",
                   kG,
                   {{"Bad Block Table Size", 1023}, {"Bit Mask Table Size", 128}},
                   "RBA area exceeds device size."},
        RefuseCase{"RbaIsDevice",
                   kG,
                   {{"Bad Block Table Size", 1022}, {"Bit Mask Table Size", 128}},
                   "UBA start block is in RBA area."},
        RefuseCase{"MaskTooSmall",
                   kG,
                   {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 125}},
                   "Bit Mask Table Size is too small for the device"},
        RefuseCase{"MaskOverPage",
                   kG,
                   {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 2049}},
                   "Bit Mask Table Size exceeds the page"},
        RefuseCase{"TablePagesPastBlock",
                   Geometry{1024, 4, 2048, 64, 8},
                   {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}},
                   "Bad Block Table pages exceed the block"},
        RefuseCase{"LargeWordsSmallPage",
                   Geometry{1024, 8, 1024, 32, 8},
                   {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}},
                   "Page too small for the spare ECC"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
