// The Monahans relocation-table family in real jobs: the 'N','R' table page of each socket built
// here from the bad blocks, the replacements, the spare codes of every member (against bit-serial
// models written from the codes' definitions), force FF, the boot-ROM pool in both directions,
// on-chip ECC answers, each socket read back alone, the refusals at Initialize, and "Monahans BBM"
// built by id as a sub-scheme.
#include <gtest/gtest.h>

#include <map>

#include "bbm/reserved/BBMgr_Monahans.h"
#include "ecc/Monahans_BCH.h"
#include "monahans_model.h"
#include "remap_job.h"

namespace remap_test {
namespace {

using namespace monahans_model;

TEST(MonahansCodes, KnownVectors) {
  Bytes s(512, 0xFF);
  uint8_t e[6];
  ECC_Monahans_6BYTE(s.data(), e, 1);
  EXPECT_EQ(Bytes(e, e + 6), Bytes(6, 0));
  s.assign(512, 0);
  s[0] = 1;
  ECC_Monahans_6BYTE(s.data(), e, 1);
  EXPECT_EQ(Bytes(e, e + 6), (Bytes{0x55, 0x55, 0x15, 0, 0, 0}));
  ECC_Monahans_6BYTE(s.data(), e, 2);
  EXPECT_EQ(Bytes(e, e + 6), (Bytes{0x45, 0x55, 0x15, 0x04, 0, 0}));
  ECC_Monahans_2_3BByte(s.data(), e);
  EXPECT_EQ(Bytes(e, e + 6), (Bytes{0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}));
  s.assign(512, 0);
  ECC_Monahans_2_3BByte(s.data(), e);
  EXPECT_EQ(Bytes(e, e + 6), Bytes(6, 0xFF));
  s[0] = 'a', s[1] = 'b', s[2] = 'c';
  ECC_Monahans_6BYTE(s.data(), e, 1);
  EXPECT_EQ(Bytes(e, e + 6), (Bytes{0xE2, 0xFF, 0x7F, 0x07, 0, 0}));
  ECC_Monahans_2_3BByte(s.data(), e);
  EXPECT_EQ(Bytes(e, e + 6), (Bytes{0xFF, 0xFC, 0xC3, 0xFF, 0xFF, 0xFF}));
  // The models agree with the vectors too.
  EXPECT_EQ(Mon6Model(s.data(), 1), (std::array<uint8_t, 6>{0xE2, 0xFF, 0x7F, 0x07, 0, 0}));
  EXPECT_EQ(Mon23Model(s.data()), (std::array<uint8_t, 6>{0xFF, 0xFC, 0xC3, 0xFF, 0xFF, 0xFF}));
  // Another width leaves the output alone.
  uint8_t keep[6] = {1, 2, 3, 4, 5, 6};
  ECC_Monahans_6BYTE(s.data(), keep, 3);
  EXPECT_EQ(Bytes(keep, keep + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

// Every single-bit sector, on a random background, against the models.
TEST(MonahansCodes, OneBitSweepMatchesTheModels) {
  Bytes base(512);
  uint32_t x = 99;
  for (auto& b : base) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (const Bytes& bg : {Bytes(512, 0), base}) {
    for (uint32_t bit = 0; bit < 4096; ++bit) {
      Bytes s = bg;
      s[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      uint8_t e[6];
      for (uint8_t w : {1, 2}) {
        ECC_Monahans_6BYTE(s.data(), e, w);
        const auto m6 = Mon6Model(s.data(), w);
        ASSERT_EQ(Bytes(e, e + 6), Bytes(m6.begin(), m6.end())) << bit << " width " << int(w);
      }
      ECC_Monahans_2_3BByte(s.data(), e);
      const auto m = Mon23Model(s.data());
      ASSERT_EQ(Bytes(e, e + 6), Bytes(m.begin(), m.end())) << bit;
    }
  }
}

// ---- Jobs ----

class MonahansJob : public RemapJob {
 protected:
  // The table page of one socket as the family lays it out.
  Bytes ModelPage(const Member& m, const std::vector<uint32_t>& bad, const Pool& p, bool code, uint32_t width,
                  const Bytes& image) const {
    return monahans_model::ModelPage(m, bad, p, code, width, MainBytes(), image);
  }

  // Runs the job and checks every socket: the table page, the image on each logical block's
  // physical block, the pool untouched.
  void RunAndCheck(const Member& m, const BadLists& bad, const Pool& p, bool code, uint32_t imageBlocks,
                   const std::vector<uint32_t>& failing = {}) {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (uint32_t d : failing)
      EXPECT_TRUE(Logged(BadBlockMgr::TextFormat(
          "Found too many bad blocks: %zu, on DUT%u, max allowed is %u \n", bad[d].size(), 4 - d, p.n)))
          << d;
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    std::vector<Report> want;
    for (uint32_t d : failing) want.push_back({AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1});
    EXPECT_EQ(m_Host.FailReports(), want);
    const uint32_t P = m_Geo.pages;
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      ASSERT_EQ(Nand(d).PageBytes(0, P - 1), ModelPage(m, bad[d], p, code, m_Geo.width, ImagePage(0, P - 1)))
          << "DUT " << d;
      for (uint32_t l = 0; l < imageBlocks; ++l) {
        const uint32_t phys = PhysOf(bad[d], p, l);
        for (uint32_t pg = 0; pg + (l == 0 ? 1 : 0) < P; ++pg)
          ASSERT_EQ(Nand(d).PageBytes(phys, pg), ImagePage(l, pg)) << "DUT " << d << " block " << l;
      }
    }
    // Each socket read alone: the image at every logical block, the socket's table page at the
    // last page of block 0.
    for (uint32_t d = 0; d < 4; ++d) {
      if (Contains(failing, d)) continue;
      const Bytes table = ModelPage(m, bad[d], p, code, m_Geo.width, ImagePage(0, P - 1));
      ExpectReadBack(d, imageBlocks, [&](uint32_t l, uint32_t pg) {
        return l == 0 && pg == P - 1 ? table : ImagePage(l, pg);
      });
    }
  }
};

struct TableCase {
  const char* name;
  Member m;
  uint32_t width;
  bool spare;  // "Spare area" 1
};
class MonahansTableJob : public MonahansJob, public ::testing::WithParamInterface<TableCase> {};

// 64 blocks of 64 pages of 2,048 + 64 bytes (x8) or 1,024 + 32 words (x16), N = 8, image of 12
// blocks. DUT 0 no bad block; DUT 1 user blocks 3 and 9 and pool blocks 60 and 63 (the pool's bad
// blocks use up numbers: 3 -> 62, 9 -> 61); DUT 2 exactly N bad; DUT 3 N + 1 bad, failed.
TEST_P(MonahansTableJob, TablePagesReplacementsAndCodes) {
  const TableCase& c = GetParam();
  const Geometry g{64, 64, c.width == 8 ? 2048u : 1024u, c.width == 8 ? 64u : 32u, c.width};
  const BadLists bad = {{{}, {3, 9, 60, 63}, {1, 2, 4, 5, 7, 10, 58, 59}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  Settings s = {{"Spare area", c.spare ? 1u : 0u}};
  if (c.m.id == kBoot) {
    s.push_back({"RBA area: Number of blocks", 8});
  } else {
    s.push_back({"MON: Number of Reserved blocks", 8});
  }
  if (c.m.ecc_byte_swap) s.push_back({"ECC Byte Swap Enable", 1});
  if (c.m.id == kInternalV2) s.push_back({"OMAP ECC Block Cnt", c.m.sw_blocks});
  StartJob(c.m.id, g, bad, 12, 12, s);
  const Pool p{8, 64, 56};
  RunAndCheck(c.m, bad, p, c.spare || c.m.id == kBoot, 12, {3});
  // The pool's rule: DUT 1's user blocks take the highest good pool blocks.
  EXPECT_EQ(ModelRepl(bad[1], p)[0], 62u);
  EXPECT_EQ(ModelRepl(bad[1], p)[1], 61u);
  // On-chip ECC per member.
  const int want0 = c.m.id == kInternal ? 0xF : 0;
  const int want5 = c.m.id == kInternal || (c.m.id == kInternalV2 && c.m.sw_blocks <= 5) ? 0xF : 0;
  EXPECT_EQ(m_Alg->m_bb_mgr_p->QueryExpOnChipECCState(0),
            c.m.id == kInternalV2 && c.m.sw_blocks == 0 ? 0xF : want0);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->QueryExpOnChipECCState(5), want5);
}

INSTANTIATE_TEST_SUITE_P(
    Members, MonahansTableJob,
    ::testing::Values(TableCase{"Mon_x8", {kMon}, 8, true}, TableCase{"Mon_x16", {kMon}, 16, true},
                      TableCase{"Mon_x8_NoCode", {kMon}, 8, false}, TableCase{"Atmel_x8", {kAtmel}, 8, true},
                      TableCase{"Atmel_x16", {kAtmel}, 16, true},
                      TableCase{"Atmel_x16_Straight", {kAtmel, true}, 16, true},
                      TableCase{"Internal_x8", {kInternal}, 8, true},
                      TableCase{"InternalV2_x16", {kInternalV2, false, 1}, 16, true},
                      TableCase{"InternalV2_x8_Hw", {kInternalV2, false, 0}, 8, true},
                      TableCase{"InternalV2_x8_Five", {kInternalV2, false, 5}, 8, true},
                      TableCase{"Bch_x8", {kBch}, 8, true}, TableCase{"Bch_x16", {kBch}, 16, true},
                      TableCase{"Boot_x8", {kBoot}, 8, false}, TableCase{"Boot_x16", {kBoot}, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The x16 table page of a socket is the x8 one with every byte pair exchanged, codes included,
// when the x16 image is the x8 image exchanged likewise. (The AtmelECC code is taken over the page
// buffer as it stands, so its x16 code bytes differ: the table test covers them.)
TEST_F(MonahansJob, X16PageIsTheX8PageSwapped) {
  for (uint32_t id : {kMon, kBch}) {
    Bytes pages[2];
    for (uint32_t w : {8u, 16u}) {
      SCOPED_TRACE(id);
      const Geometry g{64, 64, w == 8 ? 2048u : 1024u, w == 8 ? 64u : 32u, w};
      Bytes img = stdnand_test::AsymmetricImage(4ull * g.BlockBytes(), g.PageBytes(), 2048, 7);
      if (w == 16)
        for (size_t k = 0; k < img.size(); k += 2) std::swap(img[k], img[k + 1]);
      m_Image = img;
      StartJob(id, g, {{{2}, {}, {}, {}}}, 12, 4, {{"Spare area", 1}, {"MON: Number of Reserved blocks", 8}});
      ASSERT_EQ(m_Alg->PowerUp(), 0u);
      ASSERT_EQ(Program(), 0u);
      pages[w / 16] = Nand(0).PageBytes(0, 63);
      Destroy();
    }
    for (size_t k = 0; k < pages[0].size(); k += 2) std::swap(pages[0][k], pages[0][k + 1]);
    ASSERT_EQ(pages[0].size(), pages[1].size());
    for (size_t k = 0; k < pages[0].size(); ++k) ASSERT_EQ(pages[0][k], pages[1][k]) << id << " byte " << k;
  }
}

// Force FF: pages P - 24 .. P - 2 of block 0 stay erased on every socket; a block of 16 pages
// starts the range at page 0. The boot-ROM member never reads the key.
TEST_F(MonahansJob, ForceFFLeavesTheTablePagesBeforeTheTableErased) {
  struct C {
    uint32_t id, pages;
  };
  for (const C c : {C{kMon, 64}, C{kMon, 16}, C{kBoot, 64}}) {
    SCOPED_TRACE(c.pages);
    const Geometry g{64, c.pages, 2048, 64, 8};
    StartJob(c.id, g, {}, 12, 4,
             {{"MON: Number of Reserved blocks", 8},
              {"RBA area: Number of blocks", 8},
              {"MON: Force filling FF to reserved bad block tables", 1}});
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_EQ(Program(), 0u);
    EXPECT_EQ(Verify(), 0u);
    const uint32_t first = c.pages > 24 ? c.pages - 24 : 0;
    for (uint32_t pg = 0; pg < c.pages; ++pg) {
      const bool erased = c.id != kBoot && pg >= first && pg + 1 < c.pages;
      for (uint32_t d = 0; d < 4; ++d)
        ASSERT_EQ(Nand(d).PageProgrammed(0, pg), !erased) << "page " << pg << " DUT " << d;
      if (!erased && pg + 1 < c.pages) {
        EXPECT_EQ(Nand(0).PageBytes(0, pg), ImagePage(0, pg));
      }
    }
    EXPECT_EQ(Nand(0).PageBytes(0, c.pages - 1)[0], 'N');
    // A read gives the left pages back erased.
    const Bytes table = Nand(0).PageBytes(0, c.pages - 1);
    ExpectReadBack(0, 4, [&](uint32_t l, uint32_t pg) {
      if (l == 0 && pg + 1 == c.pages) return table;
      return l == 0 && pg >= first && c.id != kBoot ? Erased() : ImagePage(l, pg);
    });
    Destroy();
  }
}

// The boot-ROM pool: the default start (2 % of the blocks) counted up, the start moved by the
// setting, and downward from start + N.
TEST_F(MonahansJob, BootRomPoolBothWays) {
  struct C {
    const char* name;
    Settings s;
    Pool p;
  };
  // 100 blocks: default start 98, N from the setting.
  const std::vector<C> cases = {
      {"DownDefault", {{"RBA area: Number of blocks", 6}}, Pool{6, 100, 0, true}},
      {"UpDefault",
       {{"RBA area: Number of blocks", 2}, {"Reserved block direction", 0}},
       Pool{2, 0, 98, false}},
      {"UpStart",
       {{"RBA area: Number of blocks", 6}, {"Reserved block direction", 0}, {"RBA area: Start block", 90}},
       Pool{6, 0, 90, false}},
      {"DownStart",
       {{"RBA area: Number of blocks", 6}, {"Reserved block direction", 1}, {"RBA area: Start block", 90}},
       Pool{6, 96, 0, true}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.name);
    const Geometry g{100, 4, 2048, 64, 8};
    BadLists bad = {{{1}, {2, 99}, {}, {4, 98}}};
    try {
      // An image description of 8 blocks: the pool may lie anywhere above them.
      Prepare(kBoot, g, bad, 6, 8, c.s);
      m_Description.m_Params.img_blocks = 8;
      Start(m_Description);
      RunAndCheck({kBoot}, bad, c.p, true, 8);
    } catch (const sim::HostError& e) {
      ADD_FAILURE() << e.Describe();
    }
    Destroy();
  }
}

struct RefuseCase {
  const char* name;
  uint32_t id;
  Geometry g;
  Settings s;
  const char* text;
};
class MonahansRefuseJob : public MonahansJob, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(MonahansRefuseJob, RefusedAtInitialize) {
  const RefuseCase& c = GetParam();
  Prepare(c.id, c.g, {}, 8, 16, c.s);
  const sim::HostError e = InitializeError();
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, c.text);
}

const Geometry kLarge{64, 4, 2048, 64, 8};
INSTANTIATE_TEST_SUITE_P(
    Cases, MonahansRefuseJob,
    ::testing::Values(
        RefuseCase{"SmallSpare",
                   kMon,
                   Geometry{64, 4, 512, 16, 8},
                   {{"MON: Number of Reserved blocks", 4}},
                   "Only Large page devices supportted by this BBM now"},
        RefuseCase{"Missing", kMon, kLarge, {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        RefuseCase{"OverDevice",
                   kMon,
                   kLarge,
                   {{"MON: Number of Reserved blocks", 65}},
                   "the value of 'MON: Number of Reserved blocks' is over range!"},
        RefuseCase{"N511",
                   kMon,
                   Geometry{1024, 2, 2048, 64, 8},
                   {{"MON: Number of Reserved blocks", 511}},
                   "No Enough space for the BB table\n"},
        RefuseCase{"NextInUserArea",
                   kMon,
                   kLarge,
                   {{"MON: Number of Reserved blocks", 8}, {"MON: Next Block of Reserved Area", 20}},
                   "the value of 'MON: Next Block of Reserved Area' is over range!"},
        RefuseCase{"NextBeyondDevice",
                   kMon,
                   kLarge,
                   {{"MON: Number of Reserved blocks", 8}, {"MON: Next Block of Reserved Area", 65}},
                   "the value of 'MON: Next Block of Reserved Area' is over range!"},
        RefuseCase{"NextBelowN",
                   kMon,
                   kLarge,
                   {{"MON: Number of Reserved blocks", 8}, {"MON: Next Block of Reserved Area", 7}},
                   "the value of 'MON: Next Block of Reserved Area' is over range!"},
        RefuseCase{"CodeOnBigPage",
                   kMon,
                   Geometry{64, 4, 4096, 64, 8},
                   {{"MON: Number of Reserved blocks", 8}, {"Spare area", 1}},
                   "Only Large page devices supportted by this BBM now"},
        RefuseCase{"BchOn1024",
                   kBch,
                   Geometry{64, 4, 1024, 64, 8},
                   {{"MON: Number of Reserved blocks", 8}, {"Spare area", 1}},
                   "Only Large page devices supportted by this BBM now"},
        RefuseCase{"BootOn1024",
                   kBoot,
                   Geometry{64, 4, 1024, 64, 8},
                   {{"RBA area: Number of blocks", 8}},
                   "Only Large page devices supportted by this BBM now"},
        RefuseCase{"BootMissing", kBoot, kLarge, {}, "Missed Special Feature 'RBA area: Number of blocks'"},
        RefuseCase{"BootOver",
                   kBoot,
                   kLarge,
                   {{"RBA area: Number of blocks", 65}},
                   "the value of 'RBA area: Number of blocks' is over range!"},
        RefuseCase{"BootTableTooBig",
                   kBoot,
                   Geometry{1024, 2, 2048, 64, 8},
                   {{"RBA area: Number of blocks", 511}},
                   "No Enough space for the BB table\n"},
        // The default start 63 (2 % of 64 is 1) counted up with N = 8 leaves the device.
        RefuseCase{"BootUpPastTheEnd",
                   kBoot,
                   kLarge,
                   {{"RBA area: Number of blocks", 8}, {"Reserved block direction", 0}},
                   "the value of 'Reserved block direction' is over range!"},
        RefuseCase{"BootStartInUserArea",
                   kBoot,
                   kLarge,
                   {{"RBA area: Number of blocks", 8}, {"RBA area: Start block", 10}},
                   "the value of 'RBA area: Start block' is over range!"}),
    [](const auto& info) { return std::string(info.param.name); });

// N = 510 on a 2,048-byte page fits (2,044 table bytes).
TEST_F(MonahansJob, N510Fits) {
  const Geometry g{1024, 2, 2048, 64, 8};
  StartJob(kMon, g, {{{5}, {}, {}, {}}}, 20, 8, {{"MON: Number of Reserved blocks", 510}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  const Bytes pg = Nand(0).PageBytes(0, 1);
  EXPECT_EQ(Bytes(pg.begin(), pg.begin() + 8), (Bytes{'N', 'R', 1, 0, 5, 0, 0xFF, 0x03}));
  const Bytes img = ImagePage(0, 1);
  EXPECT_EQ(Bytes(pg.begin() + 2044, pg.end()), Bytes(img.begin() + 2044, img.end()));
  EXPECT_EQ(Nand(0).PageBytes(1023, 0), ImagePage(5, 0));
}

// Built by id through the registry with a copy of the whole device's record, as a composite
// does: the same translation and the same table page as the scheme the job selected.
TEST_F(MonahansJob, BuiltByIdAsASubScheme) {
  const Geometry g{64, 64, 2048, 64, 8};
  const BadLists bad = {{{}, {3, 60}, {5}, {}}};
  StartJob(kMon, g, bad, 12, 12, {{"MON: Number of Reserved blocks", 8}, {"Spare area", 1}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  BadBlockMgr* top = m_Alg->m_bb_mgr_p;

  BadBlockMgr::BBQueryFn q = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x6c, &q));
  BadBlockMgr::BB_SCHEME_PARAMS p{top->m_dev_blocks,
                                  top->m_img_blocks,
                                  top->m_pages_per_blk,
                                  12,
                                  top->m_page_size,
                                  top->m_spare_size,
                                  &m_Host,
                                  8,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
  BadBlockMgr* sub = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &sub));
  ASSERT_NE(sub, nullptr);
  sub->Initialize();
  sub->NewImageDataNotify();
  sub->NewDevicesNotify();
  for (uint32_t d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) sub->ReportBadBlock(static_cast<uint16_t>(1u << d), b);
  sub->ReportBadBlock(0x1, 63);  // a block the composite forwards from its own top
  sub->ReportBadBlock(0x1, 63);
  EXPECT_FALSE(sub->BadBlocksReadNotify());
  for (uint32_t l = 0; l < sub->NumBlocksProgGet(); ++l) {
    uint32_t a[4], b[4];
    top->BlockNumTranslate(l, a);
    sub->BlockNumTranslate(l, b);
    for (uint32_t d = 1; d < 4; ++d) EXPECT_EQ(a[d], b[d]) << l;
  }
  ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
  BadBlockMgr::DATA_MODE_E ma{}, mb{};
  uint8_t *da[4], *db[4];
  top->PageDataGet(0, 63, ma, da, w);
  sub->PageDataGet(0, 63, mb, db, w);
  for (uint32_t d = 1; d < 4; ++d)
    EXPECT_EQ(Bytes(da[d], da[d] + g.PageBytes()), Bytes(db[d], db[d] + g.PageBytes())) << d;
  // DUT 0 holds block 63 in the pool: its table lists it with 0xFFFF.
  EXPECT_EQ(db[0][2], 1);
  EXPECT_EQ(Bytes(db[0] + 4, db[0] + 8), (Bytes{63, 0, 0xFF, 0xFF}));
  sub->DeleteObj();
}

}  // namespace
}  // namespace remap_test
