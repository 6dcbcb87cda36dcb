// Bad-block marking on the first program after power-up, through the simulated board on four
// simulated devices: the scheme's new bad blocks get its mark page in their own device only and
// only once, "Fill bad block with zero" zero-fills the first two pages of each bad block where it
// is bad, the fixed mark page of the large-page marking lands in every page of each bad block, and a
// re-scan reports bad blocks to the scheme again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSchemeTest;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 4;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kTestScheme = 0xF0E6;

// A skip scheme whose marking answers the tests choose.
struct SchemeKnobs {
  std::array<std::vector<uint32_t>, 4> toMark;  // empty everywhere: nothing to mark
  int pages = 2;                                // pages of the mark page per block
  int fill = 0;                                 // FillBadBlocksWithZeros
  int eraseFirst = 0;                           // EraseBadBlockBeforeFillWithZeros
};
SchemeKnobs g_Knobs;

// The scheme's mark page: a recognisable first word and spare word 0 cleared, the rest all ones.
std::vector<uint8_t> SchemeMarkPage(uint32_t bytes, uint32_t mainBytes) {
  std::vector<uint8_t> v(bytes, 0xFF);
  v[0] = 0x4D;
  v[1] = 0x4B;
  v[mainBytes] = 0x00;
  v[mainBytes + 1] = 0x00;
  return v;
}

class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<TestScheme>(p); }
  static bool Query(BB_SUPPORT_QUERY_E query, void** out) {
    return BBSchemeAnswer(query, out, "Mark test scheme", "test_stdnand_mark", kTestScheme, &Construct);
  }

  int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t* page, int* state) override {
    bool any = false;
    for (uint32_t i = 0; i < 4; ++i) {
      count[i] = static_cast<int>(g_Knobs.toMark[i].size());
      blocks[i] = g_Knobs.toMark[i].empty() ? nullptr : g_Knobs.toMark[i].data();
      any = any || !g_Knobs.toMark[i].empty();
    }
    if (!any) return 2;
    const std::vector<uint8_t> mark = SchemeMarkPage(m_page_buf_bytes, m_mainarea_sz_bytes);
    std::copy(mark.begin(), mark.end(), page);
    *state = g_Knobs.pages;
    return 0;
  }
  void CleanUpGetBlocksToMarkBad(int* count, uint32_t** blocks) override {
    for (uint32_t i = 0; i < 4; ++i) {
      count[i] = 0;
      blocks[i] = nullptr;
    }
  }
  int FillBadBlocksWithZeros() override { return g_Knobs.fill; }
  int EraseBadBlockBeforeFillWithZeros() override { return g_Knobs.eraseFirst; }
};

struct Geometry {
  uint32_t main = kMain;
  uint32_t spare = kSpare;
  uint32_t width = 16;
  uint32_t PageBytes() const { return (main + spare) * width / 8; }
  uint32_t MainBytes() const { return main * width / 8; }
};

class MarkTest : public StdNandSchemeTest {
 protected:
  MarkTest() : StdNandSchemeTest(&TestScheme::Query) {}

  void SetUp() override {
    StdNandSchemeTest::SetUp();
    g_Knobs = SchemeKnobs{};
  }

  // Devices with their factory bad blocks (their slow erase wipes the mark when `eraseWipes`), the
  // algorithm with an image of `imageBlocks` blocks of all zeros but the mark word, power-up.
  void StartJob(const std::array<std::vector<uint32_t>, 4>& bad, uint32_t imageBlocks, uint32_t scheme,
                const std::vector<std::pair<std::string, uint32_t>>& settings = {}, Geometry g = {},
                bool eraseWipes = false) {
    m_Geo = g;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(g.width);
      c.m_PagesPerBlock = kPages;
      c.m_MainWords = g.main;
      c.m_SpareWords = g.spare;
      // An erase slower than a program's time-out: the fill must wait for it with the erase's.
      if (eraseWipes) c.m_Timings.m_EraseNs = 10'000'000;
      for (uint32_t b : bad[i]) {
        sim::SimFactoryBadBlock f;
        f.m_Block = b;
        f.m_EraseFails = !eraseWipes;
        c.m_FactoryBad.push_back(f);
      }
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    m_Bad = bad;
    m_Host.SetValue("Bad block handling type", scheme);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    m_Image.assign(static_cast<size_t>(imageBlocks) * kPages * g.PageBytes(), 0x00);
    for (size_t at = g.MainBytes(); at < m_Image.size(); at += g.PageBytes()) {
      for (uint32_t k = 0; k < g.width / 8; ++k) m_Image[at + k] = 0xFF;
    }
    m_Host.SetImage(m_Image);
    Start(TestDeviceDescription::Small(kBlocks, kPages, g.main, g.spare, static_cast<uint8_t>(g.width)));
    PowerUp();
  }
  void PowerUp() {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
  }
  uint32_t Program() {
    ImagePageInfo w = m_Host.ImageWindow(kPages * m_Geo.PageBytes());
    return m_Alg->Program(w);
  }

  bool IsBad(uint32_t dut, uint32_t blk) const {
    return std::find(m_Bad[dut].begin(), m_Bad[dut].end(), blk) != m_Bad[dut].end();
  }
  // What a factory bad block's page holds: all ones, the mark word cleared on page 0.
  std::vector<uint8_t> FactoryPage(uint32_t page) const {
    std::vector<uint8_t> v(m_Geo.PageBytes(), 0xFF);
    if (page == 0) {
      for (uint32_t k = 0; k < m_Geo.width / 8; ++k) v[m_Geo.MainBytes() + k] = 0x00;
    }
    return v;
  }
  void ExpectNeverProgrammed(uint32_t dut, uint32_t blk) {
    for (uint32_t p = 0; p < kPages; ++p)
      EXPECT_FALSE(Nand(dut).PageEverProgrammed(blk, p))
          << "DUT " << dut << " block " << blk << " page " << p;
  }
  // Page program counts of two blocks in every device (the factory mark counts as one program).
  using Counts = std::array<std::array<std::array<uint32_t, kPages>, 2>, 4>;
  Counts ProgramCounts(uint32_t blkA, uint32_t blkB) const {
    Counts n{};
    for (uint32_t dut = 0; dut < 4; ++dut) {
      for (uint32_t p = 0; p < kPages; ++p) {
        n[dut][0][p] = m_Nand[dut]->PageProgramCount(blkA, p);
        n[dut][1][p] = m_Nand[dut]->PageProgramCount(blkB, p);
      }
    }
    return n;
  }
  Geometry m_Geo;
  std::array<std::vector<uint32_t>, 4> m_Bad;
  std::vector<uint8_t> m_Image;
};

// ---- The scheme's new bad blocks ----

struct NewBadCase {
  const char* name;
  int pages;          // asked by the scheme
  uint32_t expected;  // pages written per block
};

class NewBadBlockTest : public MarkTest, public ::testing::WithParamInterface<NewBadCase> {};

// DUT 1's block 6 and DUT 3's blocks 2 and 9 get the scheme's mark page in their own device only;
// a second program, and the first program after the next power-up, write nothing there again.
TEST_P(NewBadBlockTest, MarkPageOnlyInItsDeviceAndOnlyOnce) {
  const NewBadCase& c = GetParam();
  g_Knobs.toMark[1] = {6};
  g_Knobs.toMark[3] = {2, 9};
  g_Knobs.pages = c.pages;
  StartJob({}, 2, kTestScheme);
  const std::vector<uint8_t> mark = SchemeMarkPage(m_Geo.PageBytes(), m_Geo.MainBytes());
  const struct { uint32_t dut, blk; } kMarked[] = {{1, 6}, {3, 2}, {3, 9}};

  EXPECT_EQ(Program(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectAllSocketsActive();
  for (const auto& m : kMarked) {
    for (uint32_t p = 0; p < kPages; ++p) {
      if (p < c.expected) {
        EXPECT_EQ(Nand(m.dut).PageBytes(m.blk, p), mark)
            << "DUT " << m.dut << " block " << m.blk << " page " << p;
        EXPECT_EQ(Nand(m.dut).PageProgramCount(m.blk, p), 1u);
      } else {
        EXPECT_FALSE(Nand(m.dut).PageEverProgrammed(m.blk, p)) << "DUT " << m.dut << " block " << m.blk;
      }
    }
    // The next block is never reached, whatever page count the scheme asks for.
    ExpectNeverProgrammed(m.dut, m.blk + 1);
    for (uint32_t other = 0; other < 4; ++other) {
      if (other != m.dut) ExpectNeverProgrammed(other, m.blk);
    }
  }

  EXPECT_EQ(Program(), 0u);
  m_Alg->PowerDown();
  EXPECT_TRUE(m_Host.FailReports().empty());
  PowerUp();
  EXPECT_EQ(Program(), 0u);
  for (const auto& m : kMarked)
    EXPECT_EQ(Nand(m.dut).PageProgramCount(m.blk, 0), 1u) << "DUT " << m.dut << " block " << m.blk;
  EXPECT_TRUE(m_Host.FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, NewBadBlockTest,
                         ::testing::Values(NewBadCase{"TwoPages", 2, 2},
                                           NewBadCase{"MorePagesThanTheBlockHas", 10, kPages}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- "Fill bad block with zero" ----

struct FillCase {
  const char* name;
  bool setting;
  int schemeFill;
  int eraseFirst;
  bool filled;
};

class FillBadBlockTest : public MarkTest, public ::testing::WithParamInterface<FillCase> {};

// Pages 0 and 1 of each bad block become zeros, in the devices where the block is bad and
// nowhere else; an erase the scheme asks for first is done there only and ends before the fill.
TEST_P(FillBadBlockTest, ZeroFillsTheFirstTwoPagesWhereTheBlockIsBad) {
  const FillCase& c = GetParam();
  g_Knobs.fill = c.schemeFill;
  g_Knobs.eraseFirst = c.eraseFirst;
  std::vector<std::pair<std::string, uint32_t>> settings;
  if (c.setting) settings = {{"Fill bad block with zero", 1}};
  StartJob({{{2}, {}, {}, {7}}}, 2, kTestScheme, settings, {}, c.eraseFirst != 0);
  const Counts before = ProgramCounts(2, 7);

  EXPECT_EQ(Program(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectAllSocketsActive();
  for (uint32_t dut = 0; dut < 4; ++dut) {
    for (uint32_t blk : {2u, 7u}) {
      const auto& was = before[dut][blk == 2 ? 0 : 1];
      if (!IsBad(dut, blk)) {
        ExpectNeverProgrammed(dut, blk);
        EXPECT_EQ(Nand(dut).BlockEraseCount(blk), 0u) << "DUT " << dut << " block " << blk;
        continue;
      }
      EXPECT_EQ(Nand(dut).BlockEraseCount(blk), c.filled && c.eraseFirst != 0 ? 1u : 0u);
      for (uint32_t p = 0; p < kPages; ++p) {
        const bool zero = c.filled && p < 2;
        EXPECT_EQ(Nand(dut).PageBytes(blk, p),
                  zero ? std::vector<uint8_t>(m_Geo.PageBytes(), 0x00) : FactoryPage(p))
            << "DUT " << dut << " block " << blk << " page " << p;
        const uint32_t count = (c.eraseFirst != 0 ? 0 : was[p]) + (zero ? 1 : 0);
        EXPECT_EQ(Nand(dut).PageProgramCount(blk, p), count)
            << "DUT " << dut << " block " << blk << " page " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Triggers, FillBadBlockTest,
                         ::testing::Values(FillCase{"Setting", true, 0, 0, true},
                                           FillCase{"SchemeAsks", false, 1, 0, true},
                                           FillCase{"SchemeErasesFirst", true, 0, 1, true},
                                           FillCase{"Off", false, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The fixed mark page of large-page devices ----

TEST_F(MarkTest, MarkPageNeedsLargePagesAndWritesNothingOtherwise) {
  StartJob({{{3}, {}, {5}, {}}}, 1, kTestScheme);

  const sim::HostError e = Raised([&] { m_Alg->MarkBadBlock(); });
  EXPECT_EQ(e.code, EXC_ALG_FAULT);
  EXPECT_EQ(e.text, "MarkBadBlock() can only run with large page device!");
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(Nand(dut).Stats().m_PagePrograms, 0u) << "DUT " << dut;
}

class MarkPageTest : public MarkTest, public ::testing::WithParamInterface<uint32_t> {};

// Every page of each bad block gets byte 5 of each of the spare area's first four 16-byte chunks
// cleared (on a byte-wide device: page bytes 2053, 2069, 2085 and 2101), where it is bad only.
TEST_P(MarkPageTest, EveryPageOfEachBadBlockWhereItIsBad) {
  Geometry g;
  g.main = 2048;
  g.spare = 64;
  g.width = GetParam();
  StartJob({{{}, {3}, {3, 5}, {}}}, 1, kTestScheme, {}, g);
  const Counts before = ProgramCounts(3, 5);

  m_Alg->MarkBadBlock();
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectAllSocketsActive();
  const uint32_t first = g.width == 8 ? 2053 : 4101;
  for (uint32_t dut = 0; dut < 4; ++dut) {
    for (uint32_t blk : {3u, 5u}) {
      if (!IsBad(dut, blk)) {
        ExpectNeverProgrammed(dut, blk);
        continue;
      }
      for (uint32_t p = 0; p < kPages; ++p) {
        std::vector<uint8_t> expected = FactoryPage(p);
        for (uint32_t k = 0; k < 4; ++k) expected[first + 16 * k] = 0x00;
        EXPECT_EQ(Nand(dut).PageBytes(blk, p), expected)
            << "DUT " << dut << " block " << blk << " page " << p;
        EXPECT_EQ(Nand(dut).PageProgramCount(blk, p), before[dut][blk == 3 ? 0 : 1][p] + 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, MarkPageTest, ::testing::Values(8u, 16u),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

// ---- The re-scan ----

TEST_F(MarkTest, RescanReportsTheBadBlocksFoundNow) {
  StartJob({{{}, {}, {9}, {}}}, 1, kTestScheme);
  Nand(0).MakeBlockBad(4);

  m_Alg->SetBadBlockMarks();
  uint32_t* table = nullptr;
  ASSERT_EQ(m_Alg->m_bb_mgr_p->GetBadBlockTable(0, &table), 1u);
  EXPECT_EQ(table[0], 4u);
  ASSERT_EQ(m_Alg->m_bb_mgr_p->GetBadBlockTable(2, &table), 1u);
  EXPECT_EQ(table[0], 9u);
  EXPECT_EQ(m_Alg->m_bb_mgr_p->GetBadBlockTable(1, &table), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

}  // namespace
