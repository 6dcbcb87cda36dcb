// "Sonthra2" (0x41 and 0x33) in real jobs: every region's translation, the management page with
// its slots, codes and bad-block list, the rewrite of the block addresses the image holds, the
// folding of several logical blocks onto one block, and the refusals. Expected pages are composed
// from the layout tables (sonthra2_model.h); the code is checked against a byte-by-byte model of
// its definition.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bbm/reserved/BBMgr_Sonthra2Family.h"
#include "platform/bus/ByteOrder.h"
#include "remap_job.h"
#include "sonthra2_model.h"

namespace remap_test {
namespace {

constexpr uint32_t kS2_1 = 0x41;
constexpr uint32_t kS2 = 0x33;
using sonthra2_model::EccOf;
using sonthra2_model::kNone;
using sonthra2_model::Model;

TEST(Sonthra2Code, MatchesTheDefinitionForBothLengths) {
  uint32_t x = 99;
  for (uint32_t len : {4u, 128u}) {
    for (int round = 0; round < 200; ++round) {
      Bytes d(len);
      for (uint8_t& v : d) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
      }
      ASSERT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(d.data(), len), EccOf(d.data(), len)) << len;
    }
    // One bit at a time: nothing is kept between calls.
    for (uint32_t i = 0; i < len; ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes d(len, 0);
        d[i] = static_cast<uint8_t>(1 << bit);
        ASSERT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(d.data(), len), EccOf(d.data(), len));
      }
    }
  }
  EXPECT_EQ(BBMgr_Sonthra2Family::tools_calculate_ecc(Bytes(4, 0).data(), 4), 0u);
}

class Sonthra2Job : public RemapJob {
 protected:
  static constexpr uint32_t kUnit = 512 * 4;  // main bytes a page x pages a block
  Geometry G(uint32_t blocks) const { return Geometry{blocks, 4, 512, 16, 8}; }

  // An image with data in every block but the folded ones, the blocks whose addresses are
  // rewritten holding address words (sonthra2_model::LayImage).
  void MakeImage(bool is41, uint32_t D, uint32_t langs) {
    const Geometry g = G(D);
    m_Image =
        stdnand_test::AsymmetricImage(static_cast<size_t>(D) * g.BlockBytes(), g.PageBytes(), 512, 77, 16);
    m_Blank = sonthra2_model::LayImage(m_Image, is41, D, langs);
  }
  size_t Offset(uint32_t blk) const { return static_cast<size_t>(blk) * G(1).BlockBytes(); }
  // Data in the main areas, the spare areas blank (no bad-block mark in the image).
  void FillMain(uint32_t blk, uint8_t v) {
    for (uint32_t p = 0; p < 4; ++p)
      std::fill_n(m_Image.begin() + static_cast<long>(Offset(blk) + 528 * p), 512, v);
    m_Blank.erase(std::remove(m_Blank.begin(), m_Blank.end(), blk), m_Blank.end());
  }
  bool IsBlank(uint32_t blk) const { return Contains(m_Blank, blk); }

  Bytes ExpectedBlock(const Model& m, uint32_t L) const {
    return sonthra2_model::ExpectedBlock(m, m_Image, L);
  }
  static Bytes MgmtPage(const Model& m) { return sonthra2_model::MgmtPage(m); }

  void Run(uint32_t scheme, uint32_t D, uint32_t langs, const BadLists& bad, uint32_t wsBlocks) {
    const bool is41 = scheme == kS2_1;
    MakeImage(is41, D, langs);
    m_Host.SetWorkSpaceSize(wsBlocks * G(1).BlockBytes());
    Settings s;
    if (is41) s.emplace_back("Sonthra2 - language cnt", langs);
    StartJob(scheme, G(D), bad, 40, D, s);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
  }

  // Every logical block of every socket: where it went and what it holds.
  void ExpectDevices(bool is41, uint32_t D, uint32_t langs, const BadLists& bad) {
    const Geometry g = G(D);
    for (uint32_t dut = 0; dut < 4; ++dut) {
      const Model m(is41, D, langs, bad[dut], [this](uint32_t b) { return IsBlank(b); });
      std::map<uint32_t, uint32_t> owner;
      for (uint32_t L = 0; L < D; ++L) {
        const uint32_t P = m.Translate(L);
        if (P == kNone) continue;
        ASSERT_FALSE(m.bad.Bad(P)) << "DUT " << dut << " logical " << L << " on bad block " << P;
        ASSERT_EQ(owner.count(P), 0u)
            << "DUT " << dut << " block " << P << " from " << owner[P] << " and " << L;
        owner[P] = L;
        const Bytes blk = ExpectedBlock(m, L);
        for (uint32_t p = 0; p < g.pages; ++p) {
          Bytes want(blk.begin() + p * 528, blk.begin() + (p + 1) * 528);
          if (p == 0 && (L == 0 || L == 65)) want = MgmtPage(m);
          ASSERT_EQ(Nand(dut).PageBytes(P, p), want)
              << "DUT " << dut << " logical " << L << " block " << P << " page " << p;
        }
      }
      // Blocks nobody owns stay unprogrammed.
      for (uint32_t b = 0; b < D; ++b) {
        if (owner.count(b) == 0) {
          EXPECT_TRUE(BlockUntouched(dut, b)) << "DUT " << dut << " block " << b;
        }
      }
    }
  }
  std::vector<uint32_t> m_Blank;
};

struct LayoutCase {
  const char* name;
  uint32_t scheme, D, langs, ws;
  BadLists bad;
};
class Sonthra2LayoutJob : public Sonthra2Job, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Sonthra2LayoutJob, EveryRegionTheManagementPageAndTheRewrite) {
  const LayoutCase& c = GetParam();
  Run(c.scheme, c.D, c.langs, c.bad, c.ws);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(c.scheme == kS2_1, c.D, c.langs, c.bad);
  // A read of socket DUT 3 gives each logical block's device pages.
  uint32_t r = 1;
  const Bytes back = ReadSocket(3, &r);
  EXPECT_EQ(r, 0u);
  const Model m(c.scheme == kS2_1, c.D, c.langs, c.bad[3], [this](uint32_t b) { return IsBlank(b); });
  for (uint32_t L : {0u, 65u, 70u, m.first, m.first + 68, m.first + 200}) {
    for (uint32_t p = 0; p < 4; ++p)
      EXPECT_EQ(PageOf(back, L, p), Nand(3).PageBytes(m.Translate(L), p)) << L << " " << p;
  }
}

// DUT 0 no bad blocks; DUT 1 the Part's 66; DUT 2 a bad block in every capped walk and region;
// DUT 3 bad blocks at the management block, a quad, a region pair.
BadLists Bad41(uint32_t D, uint32_t langs) {
  const uint32_t F = D - 398 * langs;
  return {{{}, {66}, {10, 200, 400, 460, F + 1, F + 30, F + 100}, {65, 83, 129, F + 398 + 2, F + 398 + 69}}};
}
BadLists Bad33(uint32_t D) {
  const uint32_t F = D - 1524;
  return {{{},
           {66},
           {10, 200, 460, 515, F + 1, F + 30, F + 100, D - 100},
           {65, 80, 193, F + 398 + 2, F + 398 + 69}}};
}

INSTANTIATE_TEST_SUITE_P(Layouts, Sonthra2LayoutJob,
                         ::testing::Values(LayoutCase{"S41_4Languages", kS2_1, 2048, 4, 140, Bad41(2048, 4)},
                                           LayoutCase{"S41_5Languages", kS2_1, 2560, 5, 170, Bad41(2560, 5)},
                                           LayoutCase{"S33", kS2, 2048, 0, 100, Bad33(2048)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Part's figures for 0x41 on 4 languages.
TEST_F(Sonthra2Job, TranslationFigures) {
  const BadLists bad = {{{}, {66}, {}, {}}};
  Run(kS2_1, 2048, 4, bad, 140);
  uint32_t phys[4] = {};
  BadBlockMgr* s = LM_Phapi::m_BBMgr_p;
  ASSERT_NE(s, nullptr);
  const std::vector<std::pair<uint32_t, uint32_t>> dut0 = {{65, 65}, {66, 66},  {67, 67},
                                                           {80, 80}, {88, 128}, {456, 456}};
  for (const auto& [l, p] : dut0) {
    s->BlockNumTranslate(l, phys);
    EXPECT_EQ(phys[0], p) << l;
  }
  s->BlockNumTranslate(66, phys);
  EXPECT_EQ(phys[1], 67u);
  s->BlockNumTranslate(67, phys);
  EXPECT_EQ(phys[1], 68u);
  s->BlockNumTranslate(68, phys);
  EXPECT_EQ(phys[1], 69u);
  s->BlockNumTranslate(100, phys);  // blank, folded onto 128: no block
  EXPECT_EQ(phys[0], BadBlockMgr::NO_BLOCK);
}

// A word that already names the socket's block keeps its bytes and code: DUT 0 without bad
// blocks keeps R's word for R + 5, DUT 2 with R + 1 bad moves it.
TEST_F(Sonthra2Job, UnchangedWordsKeepTheImage) {
  const uint32_t F = 2048 - 398 * 4;
  const BadLists bad = {{{}, {}, {F + 1}, {}}};
  Run(kS2_1, 2048, 4, bad, 140);
  ASSERT_EQ(Program(), 0u);
  const Bytes r0 = Nand(0).PageBytes(F, 0);
  EXPECT_EQ(plat::LoadBe32(r0.data()), (F + 5) * kUnit);
  EXPECT_EQ(Nand(0).PageBytes(F + 2, 0), Bytes(m_Image.begin() + static_cast<long>(Offset(F + 2)),
                                               m_Image.begin() + static_cast<long>(Offset(F + 2) + 528)));
  const Model m(true, 2048, 4, bad[2], [this](uint32_t b) { return IsBlank(b); });
  const uint32_t p1 = m.pairs[0].first;  // F + 2: the first pair moved past F + 1
  EXPECT_EQ(p1, F + 2);
  const Bytes r2 = Nand(2).PageBytes(p1, 0);
  EXPECT_EQ(plat::LoadBe32(r2.data()), m.Translate(F + 5) * kUnit);
  EXPECT_EQ(plat::LoadBe32(r2.data() + 8), 0xFFFFFFFFu);
  EXPECT_EQ(plat::LoadBe32(r2.data() + 12), 2048 * kUnit + 16);  // beyond the device: as it was
}

// ---- The folding rule and the refusals ----

TEST_F(Sonthra2Job, AFixedFoldWithDataTwiceIsRefused) {
  MakeImage(true, 2048, 4);
  FillMain(100, 0x12);  // 88 already holds data
  m_Host.SetWorkSpaceSize(140 * G(1).BlockBytes());
  Prepare(kS2_1, G(2048), {}, 40, 2048, {{"Sonthra2 - language cnt", 4}});
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Image blocks 88 and 100 of logical 88-128 both hold data");
}

// A capped walk pushed onto its cap with data in two of its blocks fails that socket only.
TEST_F(Sonthra2Job, ACappedFoldWithDataTwiceFailsTheSocket) {
  MakeImage(true, 2048, 4);
  FillMain(383, 0x34);  // with bad 300, 383 and 384 both land on 384
  FillMain(384, 0x35);
  const BadLists bad = {{{}, {300}, {}, {}}};
  m_Host.SetWorkSpaceSize(140 * G(1).BlockBytes());
  StartJob(kS2_1, G(2048), bad, 40, 2048, {{"Sonthra2 - language cnt", 4}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AlgorithmTypes::READ, 0x2, 0, 1}}));
  EXPECT_TRUE(
      Logged("Sonthra2 layout does not fit on DUT2: a capped walk's last block cannot take its data"));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t b = 0; b < 2048; b += 97) EXPECT_TRUE(BlockUntouched(1, b));
  EXPECT_EQ(Nand(0).PageBytes(384, 1), PageOf(m_Image, 384, 1));
}

struct RefuseCase {
  const char* name;
  uint32_t scheme;
  uint32_t langs;
  uint32_t wsBlocks;
  uint32_t badMax;
  const char* text;
  uint32_t D = 2048;
};
class Sonthra2RefuseJob : public Sonthra2Job, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(Sonthra2RefuseJob, RefusedAtInitialize) {
  const RefuseCase& c = GetParam();
  m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(c.D) * G(1).BlockBytes(), 528, 512, 5, 16);
  m_Host.SetWorkSpaceSize(c.wsBlocks * G(1).BlockBytes());
  Settings s;
  if (c.scheme == kS2_1) s.emplace_back("Sonthra2 - language cnt", c.langs);
  Prepare(c.scheme, G(c.D), {}, c.badMax, c.D, s);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sonthra2RefuseJob,
    ::testing::Values(
        RefuseCase{"ThreeLanguages", kS2_1, 3, 140, 40, "Parameter out of range: Sonthra2 - language cnt "},
        RefuseCase{"WorkSpace41", kS2_1, 4, 139, 40,
                   "Work space too small for the layout: 140 blocks of 2112 bytes needed"},
        RefuseCase{"WorkSpace33", kS2, 0, 99, 40,
                   "Work space too small for the layout: 100 blocks of 2112 bytes needed"},
        RefuseCase{"PageTooSmall", kS2, 0, 100, 68,
                   "Page too small for the bad-block list of the management page"},
        // The regions would reach below 513 (0x33) or 449 (0x41).
        RefuseCase{"DeviceTooSmall33", kS2, 0, 100, 40, "Device too small for the layout", 2000},
        RefuseCase{"DeviceTooSmall41", kS2_1, 5, 170, 40, "Device too small for the layout", 2430}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remap_test
