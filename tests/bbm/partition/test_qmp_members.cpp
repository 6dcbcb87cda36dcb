// The QMP family members: where each member's partitions land in real jobs with its own setting
// names and shortage line, the mark descriptors of every kind, and each member's own rule (blank
// pages, valid-page counts, on-chip ECC, short UBI partitions, main-area marks, 256 entries).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/partition/BBMgr_Orvalle.h"
#include "bbm/partition/BBMgr_Orvalle_UBI.h"
#include "bbm/partition/BBMgr_QMPBRCMECC.h"
#include "bbm/partition/BBMgr_QMPwithSpecialBBM.h"
#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "bbm/partition/BBMgr_Skip_MixedECC.h"
#include "bbm/partition/BBMgr_TrivaneMPF_V2.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using namespace partition_test;
using bbm_test::BB_SCHEME_PARAMS;
using Report = sim::SimHost::FailReport;

std::vector<int> FailedSockets(const sim::SimHost& h) {
  std::vector<int> f;
  for (int s = 1; s <= 4; ++s) {
    if (h.SocketFailed(s)) f.push_back(s);
  }
  return f;
}

const Geometry kGeo{64, 4, 256, 8};  // x16, 512 + 16 bytes a page
const std::vector<Part> kParts = {{0, 9, 8}, {10, 29, 16}, {30, 63, 30}};

// ---- Every member maps the table the same way, under its own names and line ----

struct MemberCase {
  uint32_t scheme;
  const char* prefix;  // the setting names' prefix
  uint32_t entries;
  const char* line;  // the shortage line of socket 4, partition 0
};

class MemberJob : public PartitionJob, public ::testing::WithParamInterface<MemberCase> {
 protected:
  MemberJob() { m_MaxBad = 8; }
};

TEST_P(MemberJob, PartitionsLandOnEachSocketsGoodBlocksAndAShortageFailsOnlyItsSocket) {
  const MemberCase& c = GetParam();
  const BadLists bad = {{{1, 3, 5}, {3, 4}, {12, 29}, {30, 31, 63}}};
  StartJob(c.scheme, kGeo, bad, 64, QmpTable(kParts, c.prefix, c.entries));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged(c.line)) << c.scheme;
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{4}));
  EXPECT_EQ(m_Host.FailReportsOf(4), (std::vector<Report>{{AlgorithmTypes::READ, 1, 0, 1}}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(
      64, [&](uint32_t dut, uint32_t l) { return dut == 0 ? kUnmapped : QmpPhys(kParts, bad[dut], l); });
  // Each passing socket read alone: the data blocks are the image's, the spare room reads the
  // blocks its walk goes on to; the UBI member's walk stops at each partition's End.
  ExpectReadBack(
      [&](uint32_t dut, uint32_t l) { return QmpReadPhys(kParts, bad[dut], l, c.scheme == 0x114); },
      [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, bad[dut], l); });
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberJob,
    ::testing::Values(MemberCase{0x69, "QMP Partition", 16, "Not enough blocks in partition 0 on DUT4 \n"},
                      MemberCase{0x88, "IMP Partition", 16, "Not enough blocks in partition 0 on DUT4 \n"},
                      MemberCase{0x99, "QMP Partition", 16, "Not enough blocks in partition 0 on DUT4 \n"},
                      MemberCase{0x9a, "QMP Partition", 16, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0xbe, "QMP Partition", 16, "Not enough blocks in partition 0 on DUT4 \n"},
                      MemberCase{0xd9, "QMP Partition", 16, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0xdd, "QMP Partition", 16, "Not enough blocks in partition 0 on DUT4 \n"},
                      MemberCase{0xe7, "QMP Partition", 16, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0x103, "QMP Partition", 16, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0x109, "QMP Partition", 256, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0x114, "QMP Partition", 256, "Not enough blocks in partition 0 on SKT 4 \n"},
                      MemberCase{0x11b, "MMP Partition", 16, "Not enough blocks in partition 0 on SKT 4 \n"}),
    [](const auto& info) { return "Id" + std::to_string(info.param.scheme); });

// ---- Mark descriptors ----

struct MarkRow {
  const char* name;
  uint32_t scheme;
  uint32_t width, main, spare;  // words
  Settings settings;
  uint32_t length;
  std::vector<BBMarkCode> codes;  // all other codes 0
};

class MarkTable : public bbm_test::BbmTest, public ::testing::WithParamInterface<MarkRow> {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    host.SetSectorCount(64);
  }
};

TEST_P(MarkTable, DescriptorHoldsExactlyTheRowsCodesAndSurvivesASecondInitialize) {
  const MarkRow& r = GetParam();
  const char* prefix = r.scheme == 0x88    ? "IMP Partition"
                       : r.scheme == 0x11b ? "MMP Partition"
                                           : "QMP Partition";
  for (const auto& s : QmpTable({{0, 9, 8}}, prefix, r.scheme == 0x109 ? 256 : 16) + r.settings)
    host.SetValue(s.first, s.second);
  host.SetValue("Bad block handling type", r.scheme);
  BB_SCHEME_PARAMS p{64, 64, 4, 4, r.main, r.spare, &host, static_cast<uint8_t>(r.width), 0, 0, 0, 0, 0};
  BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
  s->Initialize();
  auto* q = dynamic_cast<BBMgr_QmpFamily*>(s);
  ASSERT_NE(q, nullptr);
  std::vector<uint16_t> want(r.length, 0);
  for (const BBMarkCode& c : r.codes) want[c.index] = c.code;
  ASSERT_EQ(q->m_bbmark_desc.Length(), r.length);
  const uint16_t* got = q->m_bbmark_desc.Codes();
  EXPECT_EQ(std::vector<uint16_t>(got, got + r.length), want);
  EXPECT_EQ(s->GetSpecialBBmark(), q->m_desc.report_mark ? got : nullptr);
  EXPECT_EQ(s->HasSpecialBBmark(), q->m_desc.report_mark);
  // Changed settings do not change the descriptor of a later Initialize.
  host.SetValue("Special BB Mark Valid", 1);
  host.SetValue("Bad Block Marker Offset", 1);
  host.SetValue("Bad Block Mark Masks", 1);
  s->Initialize();
  EXPECT_EQ(q->m_bbmark_desc.Codes(), got);
  EXPECT_EQ(std::vector<uint16_t>(got, got + r.length), want);
}

constexpr uint16_t L = BBMARK_CODE_LOW_ALL, W = BBMARK_CODE_WORD_ALL, H = BBMARK_CODE_HIGH_ALL,
                   E = BBMARK_CODE_END;

INSTANTIATE_TEST_SUITE_P(
    Rows, MarkTable,
    ::testing::Values(
        MarkRow{"Qmp_x8_512", 0x1a, 8, 512, 16, {}, 16, {{0, L}, {5, L}, {15, E}}},
        MarkRow{"Qmp_x8_2048", 0x1a, 8, 2048, 64, {}, 64, {{0, L}, {63, E}}},
        MarkRow{"Qmp_x16_256_Offset2_Masks2",
                0x1a,
                16,
                256,
                8,
                {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
                16,
                {{0, H}, {2, H}, {5, H}, {15, E}}},
        MarkRow{"Qmp_x16_1024_Offset4_Masks1",
                0x1a,
                16,
                1024,
                32,
                {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 4}, {"Bad Block Mark Masks", 1}},
                64,
                {{0, L}, {4, L}, {63, E}}},
        MarkRow{"Marvell_x8", 0x69, 8, 2048, 64, {{"Special BB Mark Valid", 1}}, 9, {{0, L}, {5, L}, {6, E}}},
        MarkRow{"Marvell_x16", 0x69, 16, 1024, 32, {}, 9, {{0, W}, {5, W}, {6, E}}},
        MarkRow{"Infinion_x8", 0x88, 8, 512, 16, {}, 55, {{0, L}, {52, L}, {53, L}, {54, E}}},
        MarkRow{"Infinion_x16", 0x88, 16, 256, 8, {}, 55, {{0, W}, {26, W}, {27, W}, {28, E}}},
        MarkRow{"Trivane_x8_512", 0xbe, 8, 512, 16, {}, 64, {{0, L}, {5, L}, {63, E}}},
        MarkRow{"Trivane_x16_Offset9",
                0xbe,
                16,
                256,
                8,
                {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}},
                64,
                {{0, W}, {5, W}, {9, W}, {63, E}}},
        MarkRow{"MlcSkip_x8", 0x99, 8, 2048, 64, {}, 64, {{0, L}, {63, E}}},
        MarkRow{"Omap_512", 0xd9, 8, 512, 16, {}, 16, {{0, L}, {5, L}, {15, E}}},
        MarkRow{"Omap_2048", 0xd9, 8, 2048, 64, {}, 64, {{0, L}, {63, E}}},
        MarkRow{"Omap_4096", 0xd9, 8, 4096, 128, {}, 224, {{0, L}, {223, E}}},
        MarkRow{"Zentrik_x16", 0x9a, 16, 1024, 32, {}, 64, {{0, W}, {63, E}}},
        MarkRow{"MixedEccNotReported", 0x103, 8, 512, 16, {}, 16, {{0, L}, {5, L}, {15, E}}},
        MarkRow{"Orvalle", 0x109, 8, 2048, 64, {}, 64, {{0, L}, {63, E}}},
        MarkRow{"MarvellMpf_x8", 0x11b, 8, 2048, 64, {}, 225, {{0, L}, {90, L}, {224, E}}},
        MarkRow{"MarvellMpf_x16", 0x11b, 16, 1024, 32, {}, 225, {{0, W}, {45, W}, {112, E}}}),
    [](const auto& info) { return std::string(info.param.name); });

class MemberInit : public bbm_test::BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    host.SetSectorCount(1024);
  }
  BadBlockMgr* Build(uint32_t scheme, BB_SCHEME_PARAMS p, const Settings& s) {
    for (const auto& v : s) host.SetValue(v.first, v.second);
    host.SetValue("Bad block handling type", scheme);
    return Keep(BadBlockMgr::Construct(&p, nullptr));
  }
  static BB_SCHEME_PARAMS Geo(uint32_t width, uint32_t main, uint32_t spare, uint32_t blocks = 64) {
    return BB_SCHEME_PARAMS{blocks, blocks, 4, 4, main, spare, nullptr, static_cast<uint8_t>(width),
                            0,      0,      0, 0, 0};
  }
  BB_SCHEME_PARAMS With(BB_SCHEME_PARAMS p) {
    p.flashapi_p = &host;
    return p;
  }
};

TEST_F(MemberInit, PageChecksAndMarkPositionsAtTheEndCode) {
  struct Case {
    uint32_t scheme;
    BB_SCHEME_PARAMS geo;
    Settings settings;
    const char* text;  // null: accepted
  } cases[] = {
      {0x1a, Geo(16, 512, 32), {}, "Page Size is not supported"},   // 1,024 bytes
      {0x1a, Geo(8, 8192, 256), {}, nullptr},                       // 8,192 bytes
      {0x9a, Geo(8, 8192, 256), {}, "Page Size is not supported"},  // no descriptor length for it
      {0xd9, Geo(16, 512, 32), {}, "Page Size is not supported"},
      {0x109, Geo(8, 8192, 256), {}, "Page Size is not supported"},
      {0x103, Geo(16, 512, 32), {}, "Page Size is not supported"},
      {0x114, Geo(16, 512, 32), {}, "Page Size is not supported"},
      {0x69, Geo(16, 512, 32), {}, nullptr},  // no page check
      {0xbe, Geo(8, 64, 8), {}, nullptr},
      // The offset may reach the code before the end code, not the end code itself.
      {0x1a, Geo(8, 512, 16), {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 14}}, nullptr},
      {0x1a,
       Geo(8, 512, 16),
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 15}},
       "Bad block mark position 15 is beyond the mark list"},
      {0xbe,
       Geo(8, 512, 16),
       {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
       "Bad block mark position 63 is beyond the mark list"},
  };
  for (const Case& c : cases) {
    host.Clear();
    const char* prefix = "QMP Partition";
    BadBlockMgr* s =
        Build(c.scheme, With(c.geo),
              QmpTable({{0, 9, 8}}, prefix, c.scheme >= 0x109 && c.scheme <= 0x114 ? 256 : 16) + c.settings);
    if (c.text == nullptr) {
      s->Initialize();
    } else {
      const sim::HostError e = bbm_test::Raised([&] { s->Initialize(); });
      EXPECT_EQ(e.code, 553u) << c.scheme;
      EXPECT_EQ(e.text, c.text) << c.scheme;
    }
    Destroy(s);
  }
}

TEST_F(MemberInit, MixedEccExpectsOnChipEccFromPartition2On) {
  BadBlockMgr* s = Build(0x103, With(Geo(8, 512, 16)), QmpTable({{0, 39, 30}, {40, 63, 20}}));
  s->Initialize();
  EXPECT_EQ(s->QueryExpOnChipECCState(39), 0);
  EXPECT_EQ(s->QueryExpOnChipECCState(40), 0xF);
  EXPECT_FALSE(s->HasSpecialBBmark());
  EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
  Destroy(s);
  host.Clear();
  s = Build(0x103, With(Geo(8, 512, 16)), QmpTable({{0, 39, 30}}));
  s->Initialize();
  EXPECT_EQ(s->QueryExpOnChipECCState(63), 0);
}

TEST_F(MemberInit, Orvalle256EntriesTheLastTakesThePartOfEntry15) {
  // 256 one-block partitions on even blocks: every odd block goes, the last (511) with entry 255.
  std::vector<Part> parts;
  for (uint32_t j = 0; j < 256; ++j) parts.push_back({2 * j, 2 * j + 1, 1});
  const uint32_t applies = host.SectorSelApplyCalls();
  BadBlockMgr* s = Build(0x109, With(Geo(8, 2048, 64, 512)), QmpTable(parts, "QMP Partition", 256));
  s->Initialize();
  EXPECT_EQ(host.SectorSelApplyCalls() - applies, 256u);
  for (uint32_t b = 0; b < 512; ++b) EXPECT_EQ(host.SectorSelGet(1, b), b % 2 == 0) << b;
  EXPECT_EQ(typeid(*s), typeid(BBMgr_Orvalle));
}

TEST_F(MemberInit, TrivaneV2ReadsValidPageCountsFromPartition5Only) {
  const std::vector<Part> four = {{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}};
  BadBlockMgr* s = Build(0xdd, With(Geo(8, 2048, 64)), QmpTable(four));
  s->Initialize();
  for (const std::string& n : host.QueriedSettings())
    EXPECT_EQ(n.find("validpagecnt"), std::string::npos) << n;
  Destroy(s);
  host.Clear();
  std::vector<Part> six = four;
  six.push_back({8, 9, 1});
  six.push_back({10, 11, 1});
  s = Build(0xdd, With(Geo(8, 2048, 64)), QmpTable(six) + Settings{{"QMP Partition 5 validpagecnt", 3}});
  const sim::HostError e = bbm_test::Raised([&] { s->Initialize(); });
  EXPECT_EQ(e.text, "Missing parameter: QMP Partition 6 validpagecnt");
}

TEST_F(MemberInit, DerivedQmpSchemesWriteTheirOwnLines) {
  rt.ClearDebugText();
  BadBlockMgr* s = Build(0xe7, With(Geo(8, 2048, 64)), QmpTable({{0, 9, 8}}));
  s->Initialize();
  Destroy(s);
  EXPECT_NE(rt.DebugText().find("BBMgr_QMP_BRCM_ECC construct\n"), std::string::npos);
  EXPECT_NE(rt.DebugText().find("BBMgr_QMP_BRCM_ECC Initialize()\n"), std::string::npos);
  const std::string dbg = rt.DebugText();
  const size_t own = dbg.find("BBMgr_QMP_BRCM_ECC Destruct()\n");
  ASSERT_NE(own, std::string::npos);
  EXPECT_LT(own, dbg.find("BBMgr_QualcommMPF: dtor\n"));
  EXPECT_LT(dbg.find("BBMgr_QualcommMPF: dtor\n"), dbg.find("BBMgr_Qualcomm: dtor\n"));
  // Its errors name its own file.
  host.Clear();
  s = Build(0xe7, With(Geo(8, 2048, 64)), QmpTable({{0, 9, 11}}));
  EXPECT_EQ(bbm_test::Raised([&] { s->Initialize(); }).file, "..\\BBMgr_QMPBRCMECC");
}

// ---- Members' own rules in jobs ----

class MemberRuleJob : public PartitionJob {
 protected:
  MemberRuleJob() { m_MaxBad = 8; }
};

TEST_F(MemberRuleJob, MarkAtTheExtraPositionIsReadByTheScan) {
  // x8 large pages: spare byte 0 AND byte 3 ("Bad Block Marker Offset" 3) must both be marked.
  StartJob(0x1a, Geometry{64, 4, 2048, 64, 8}, {}, 64,
           QmpTable(kParts) + Settings{{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}});
  MarkBad(0, 5, {0, 3});
  MarkBad(0, 6, {0});
  MarkBad(1, 7, {3});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Skt4 bad blocks= < 1> 5,"));
  EXPECT_TRUE(Logged("Skt3 bad blocks= < 0>"));
}

TEST_F(MemberRuleJob, MlcSkipLeavesBlankPagesErasedOnBothWidths) {
  for (const Geometry g : {Geometry{64, 4, 256, 8, 16}, Geometry{64, 4, 512, 16, 8}}) {
    SCOPED_TRACE(g.width);
    Destroy();
    m_Host.ResetSockets();
    StartJob(0x99, g, {{{3}, {}, {}, {}}}, 64, QmpTable(kParts));
    // Logical 1 page 2 blank; logical 2 page 1 blank but for the last byte of its spare area.
    std::vector<uint8_t> img = m_Image;
    auto blank = [&](uint32_t l, uint32_t page) {
      const size_t at = (static_cast<size_t>(l) * g.pages + page) * g.PageBytes();
      std::fill_n(img.begin() + static_cast<long>(at), g.PageBytes(), uint8_t{0xFF});
      return at;
    };
    blank(1, 2);
    img[blank(2, 1) + g.PageBytes() - 1] = 0x5A;
    m_Image = img;
    m_Host.SetImage(m_Image);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    m_Host.SetCurrentOp(3);
    ASSERT_EQ(Program(), 0u);
    m_Host.SetCurrentOp(5);
    EXPECT_EQ(Verify(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) {
      EXPECT_FALSE(Nand(dut).PageEverProgrammed(1, 2)) << dut;
      EXPECT_TRUE(Nand(dut).PageEverProgrammed(2, 1)) << dut;
    }
    ExpectDevices(64, [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, m_Bad[dut], l); });
    // The pages left erased read as the blank image pages they stand for.
    ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(kParts, m_Bad[dut], l); },
                   [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, m_Bad[dut], l); });
  }
}

TEST_F(MemberRuleJob, TrivaneV2ProgramsPartition5UpToItsValidPage) {
  // 64 pages a block; partition 5 (Length 2) holds 70 valid pages: its second data block keeps
  // pages 0..6 and leaves 7..63 erased. Partitions 1 to 4 are programmed whole.
  const Geometry g{16, 64, 256, 8, 16};
  const std::vector<Part> parts = {{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}, {8, 11, 2}};
  const BadLists bad = {{{}, {9}, {}, {}}};
  StartJob(0xdd, g, bad, 16, QmpTable(parts) + Settings{{"QMP Partition 5 validpagecnt", 70}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const uint32_t second = dut == 1 ? 10 : 9;  // logical 9 behind DUT 1's bad block 9
    for (uint32_t page = 0; page < 64; ++page) {
      if (page <= 6) {
        EXPECT_EQ(Nand(dut).PageBytes(second, page), ImagePage(9, page)) << dut << " " << page;
      } else {
        EXPECT_FALSE(Nand(dut).PageEverProgrammed(second, page)) << dut << " " << page;
      }
      EXPECT_EQ(Nand(dut).PageBytes(8, page), ImagePage(8, page));
      EXPECT_EQ(Nand(dut).PageBytes(6, page), ImagePage(6, page));
    }
  }
  // Read alone, each socket gives the pages behind the valid page back as its device holds them:
  // erased (checked above).
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(parts, bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return QmpPhys(parts, bad[dut], l); },
                 [](uint32_t, uint32_t l, uint32_t page) { return l == 9 && page > 6; });
}

TEST_F(MemberRuleJob, OrvalleUbiLeavesShortPartitionsFromTheFirstMtdBlockUntested) {
  // MTD1 at block 10: partition 2 (10, 29, 18) may be short; DUT 1's three bad blocks leave its
  // last data block (logical 27) without a block on that socket only.
  const std::vector<Part> parts = {{0, 9, 8}, {10, 29, 18}};
  const BadLists bad = {{{}, {12, 13, 14}, {2}, {}}};
  StartJob(0x114, kGeo, bad, 64, QmpTable(parts, "QMP Partition", 256) + Settings{{"MTD1 Start block", 10}});
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  uint32_t phys[4];
  m_Alg->m_bb_mgr_p->BlockNumTranslate(27, phys);
  EXPECT_EQ((std::vector<uint32_t>(phys, phys + 4)), (std::vector<uint32_t>{27, kUnmapped, 27, 27}));
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) {
    if (dut == 1 && l == 27) return kUnmapped;
    return QmpPhys(parts, bad[dut], l);
  });
  // The block without a place reads nothing on that socket; the walk stops at each End.
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(parts, bad[dut], l, true); },
                 [&](uint32_t dut, uint32_t l) {
                   if (dut == 1 && l == 27) return kUnmapped;
                   return QmpPhys(parts, bad[dut], l);
                 });

  // Without the setting every partition is count-tested.
  Destroy();
  m_Host.ResetSockets();
  m_Host.Clear();
  m_Host.ClearFailReports();
  StartJob(0x114, kGeo, bad, 64, QmpTable(parts, "QMP Partition", 256));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on SKT 3 \n"));
  EXPECT_EQ(FailedSockets(m_Host), (std::vector<int>{3}));
}

TEST_F(MemberRuleJob, SpecialMainAreaMarksReplaceTheSpareScan) {
  // Main byte 0 of page 1 zero on block 4 of DUT 0: bad. A spare mark alone (block 6) is not.
  StartJob(0xdb, Geometry{64, 4, 2048, 64, 8}, {}, 64,
           QmpTable(kParts) + Settings{{"bad block detection", 1}});
  std::vector<uint8_t> page(Nand(0).Config().PageBytes(), 0xFF);
  page[0] = 0x00;
  Nand(0).SetPageBytes(4, 1, page);
  MarkBad(0, 6, {0, 5});
  m_Host.ClearEventLog();
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Skt4 bad blocks= < 1> 4,"));
  EXPECT_TRUE(Logged("Skt1 bad blocks= < 0>"));
}

TEST_F(MemberRuleJob, MainAreaMarksPlaceTheDataAndTheReads) {
  // Main byte 0 zero in page 1 of block 4 on DUT 0 and in page 0 of block 12 on DUT 2: those are
  // the bad blocks each partition's walk passes.
  StartJob(0xdb, Geometry{64, 4, 2048, 64, 8}, {}, 64,
           QmpTable(kParts) + Settings{{"bad block detection", 1}});
  const BadLists bad = {{{4}, {}, {12}, {}}};
  std::vector<uint8_t> page(Nand(0).Config().PageBytes(), 0xFF);
  page[0] = 0x00;
  Nand(0).SetPageBytes(4, 1, page);
  Nand(2).SetPageBytes(12, 0, page);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  ExpectDevices(64, [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, bad[dut], l); });
  ExpectReadBack([&](uint32_t dut, uint32_t l) { return QmpReadPhys(kParts, bad[dut], l); },
                 [&](uint32_t dut, uint32_t l) { return QmpPhys(kParts, bad[dut], l); });
}

}  // namespace
