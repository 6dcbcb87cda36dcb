// Erase and blank check through the simulated board on four simulated devices, each with bad
// blocks of its own: which blocks every device erases (the selected ones, all past the image,
// never a block that is bad in that device), per-socket erase failures, the erase through the
// scheme, and the blank check on the standard and the state-machine path with its reports.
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

using stdnand_test::StdNandSchemeTest;
using Report = sim::SimHost::FailReport;
using AT = AlgorithmTypes;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 4;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kPageWords = kMain + kSpare;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kNoneScheme = 0;
constexpr uint32_t kSkipScheme = 1;
constexpr uint32_t kTestScheme = 0xF0E5;

// DEVPARMS flag bits.
constexpr uint32_t kFlagsBResetOnce = 0x08;
constexpr uint32_t kFlagsCEraseByScheme = 0x01;
constexpr uint32_t kFlagsCForceStd = 0x04;

// The erase status the algorithm expects: ready and not write-protected.
constexpr uint16_t kEraseStatusOk = 0x00C0;

// Factory bad blocks of DUTs 0..3 (sockets 4..1): all different.
const std::array<std::vector<uint32_t>, 4> kBad = {{{5}, {}, {9}, {2, 12}}};

bool IsBad(uint32_t dut, uint32_t blk) {
  return std::find(kBad[dut].begin(), kBad[dut].end(), blk) != kBad[dut].end();
}

// Logical block l of a DUT lies on its (l+1)-th good block under a skip scheme.
uint32_t PhysOf(uint32_t dut, uint32_t logical) {
  return stdnand_test::SkipPhysOf(kBad[dut], kBlocks, logical);
}

int SocketOf(uint32_t dut) {
  return static_cast<int>(4 - dut);
}

// Data a good page holds before the operation: never all ones, spare word 0 left all ones (no
// bad-block mark).
std::vector<uint8_t> OldData(uint32_t blk, uint32_t page) {
  std::vector<uint8_t> v(kPageWords * 2);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>(blk * 37 + page * 11 + k * 3 + 1);
  v[kMain * 2] = 0xFF;
  v[kMain * 2 + 1] = 0xFF;
  return v;
}

// A skip scheme whose answers the tests choose: the erase through the scheme, blocks it hands
// back unmapped or outside the device, and a blank check it disturbs per socket.
struct SchemeKnobs {
  bool needBbmErase = false;
  bool badTranslation = false;  // logical 2: unmapped on DUT 1; logical 6: outside the device on DUT 3
  bool disturb = false;         // logical 3: no data for DUT 1; logical 5: no data at all
};
SchemeKnobs g_Knobs;

class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<TestScheme>(p); }
  static bool Query(BB_SUPPORT_QUERY_E query, void** out) {
    return BBSchemeAnswer(query, out, "Erase test scheme", "test_stdnand_erase", kTestScheme, &Construct);
  }

  bool NeedBBMStyleErase() override { return g_Knobs.needBbmErase; }
  bool BBMDisturbBlankCheck() override { return g_Knobs.disturb; }

  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    if (!g_Knobs.badTranslation) return;
    if (logical == 2) phys[1] = NO_BLOCK;
    if (logical == 6) phys[3] = m_dev_blocks + 3;
  }

  // The image window is checked by the base: the page must lie wholly inside it.
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    ++s_PageDataCalls;
    if (blk == 3) {
      mode = DATA_MODE_PER_DUT;
      data[1] = nullptr;
    } else if (blk == 5) {
      data[0] = data[1] = data[2] = data[3] = nullptr;
    }
  }

  static inline uint32_t s_PageDataCalls = 0;
};

struct JobOptions {
  uint32_t scheme = kSkipScheme;
  bool twoDies = false;  // blocks 0..7 on die 0 (CE pin 8), 8..15 on die 1 (CE pin 9)
  uint32_t flagsB = 0;
  uint32_t flagsC = 0;
  std::vector<std::pair<std::string, uint32_t>> settings;
};

class EraseBlankTest : public StdNandSchemeTest {
 protected:
  EraseBlankTest() : StdNandSchemeTest(&TestScheme::Query) {}

  void SetUp() override {
    StdNandSchemeTest::SetUp();
    g_Knobs = SchemeKnobs{};
    TestScheme::s_PageDataCalls = 0;
  }

  // Devices with their bad blocks and old data in every good page, the algorithm, power-up.
  void StartJob(const JobOptions& o) {
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(16, o.twoDies ? 2 : 1);
      c.m_PagesPerBlock = kPages;
      for (uint32_t b : kBad[i]) c.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
      for (uint32_t b = 0; b < kBlocks; ++b) {
        if (IsBad(i, b)) continue;
        for (uint32_t p = 0; p < kPages; ++p) m_Nand[i]->SetPageBytes(b, p, OldData(b, p));
      }
    }
    m_Host.SetValue("Bad block handling type", o.scheme);
    for (const auto& s : o.settings) m_Host.SetValue(s.first, s.second);
    TestDeviceDescription d = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, 16);
    d.m_Params.img_blocks = kImageBlocks;
    d.m_Parms.flags_b |= o.flagsB;
    d.m_Parms.flags_c |= o.flagsC;
    if (o.twoDies) {
      d.SetDies({{0xB1, 8, 0, 7, {}}, {0xB2, 9, 8, 15, {}}});
      d.m_Parms.flags_c |= StdNand::SUBTRACT_STARTBLK;
    }
    Start(d);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
    m_Host.ClearFailReports();
    m_Host.ClearEventLog();
    for (auto& n : m_Nand) n->ResetStats();
  }

  // The block was erased in the DUT (once, successfully: all ones) or left as it was.
  void ExpectErased(uint32_t dut, uint32_t blk, bool erased) {
    EXPECT_EQ(Nand(dut).BlockEraseCount(blk), erased ? 1u : 0u) << "DUT " << dut << " block " << blk;
    for (uint32_t p = 0; p < kPages; ++p) {
      if (erased) {
        EXPECT_EQ(Nand(dut).PageBytes(blk, p), std::vector<uint8_t>(kPageWords * 2, 0xFF))
            << "DUT " << dut << " block " << blk << " page " << p;
      } else if (!IsBad(dut, blk)) {
        EXPECT_EQ(Nand(dut).PageBytes(blk, p), OldData(blk, p))
            << "DUT " << dut << " block " << blk << " page " << p;
      }
    }
    // A bad block keeps its factory mark in every case.
    if (IsBad(dut, blk)) {
      EXPECT_EQ(Nand(dut).PageWord(blk, 0, kMain), 0x0000) << "DUT " << dut << " block " << blk;
    }
  }

  // A non-blank word in a block that otherwise reads erased.
  void Dirty(uint32_t dut, uint32_t blk, uint32_t page, uint32_t word) {
    std::vector<uint8_t> v(kPageWords * 2, 0xFF);
    v[word * 2 + 1] = 0xFE;
    Nand(dut).SetPageBytes(blk, page, v);
  }
  void EraseEverything() {
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t b = 0; b < kBlocks; ++b) {
        if (IsBad(i, b)) continue;
        for (uint32_t p = 0; p < kPages; ++p)
          Nand(i).SetPageBytes(b, p, std::vector<uint8_t>(kPageWords * 2, 0xFF));
      }
    }
  }
};

// ---- The full-device erase ----

struct FullEraseCase {
  const char* name;
  uint32_t scheme;
  bool resetOnce;
  bool twoDies;
};

class FullEraseTest : public EraseBlankTest, public ::testing::WithParamInterface<FullEraseCase> {};

// Sector 3 is not selected for erasing, sector 13 neither, but it lies past the image (12 blocks):
// every block but 3 is erased, in each device except where the block is bad in that device.
TEST_P(FullEraseTest, ErasesSelectedAndPastImageButNeverABadBlockInItsDevice) {
  const FullEraseCase& c = GetParam();
  JobOptions o;
  o.scheme = c.scheme;
  o.flagsB = c.resetOnce ? kFlagsBResetOnce : 0;
  o.twoDies = c.twoDies;
  StartJob(o);
  m_Host.PresetSectorSel(sim::SimHost::SECT_SEL_ERASE, 3, false);
  m_Host.PresetSectorSel(sim::SimHost::SECT_SEL_ERASE, 13, false);

  EXPECT_EQ(m_Alg->Erase(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectAllSocketsActive();
  for (uint32_t dut = 0; dut < 4; ++dut) {
    uint32_t erased = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const bool e = b != 3 && !IsBad(dut, b);
      erased += e ? 1 : 0;
      ExpectErased(dut, b, e);
    }
    // One die reset after each block, or one device reset (each die) at the end of the pass.
    EXPECT_EQ(Nand(dut).Stats().m_Resets, c.resetOnce ? (c.twoDies ? 2u : 1u) : erased) << "DUT " << dut;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, FullEraseTest,
                         ::testing::Values(FullEraseCase{"NoneScheme", kNoneScheme, false, false},
                                           FullEraseCase{"SkipScheme", kSkipScheme, false, false},
                                           FullEraseCase{"SkipSchemeResetOnce", kSkipScheme, true, false},
                                           FullEraseCase{"TwoDies", kSkipScheme, false, true},
                                           FullEraseCase{"TwoDiesResetOnce", kNoneScheme, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An erase failure fails its socket alone, with the block's address; the others erase every block.
TEST_F(EraseBlankTest, EraseFailureFailsOneSocketAndTheOthersGoOn) {
  StartJob({});
  Nand(1).AddEraseFault({3, 0});

  EXPECT_EQ(m_Alg->Erase(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ERASE, 0x2, 3u << 12, kEraseStatusOk}}));
  EXPECT_TRUE(m_Host.SocketFailed(SocketOf(1)));
  for (uint32_t b = 0; b < kBlocks; ++b) {
    for (uint32_t dut : {0u, 2u, 3u}) ExpectErased(dut, b, !IsBad(dut, b));
    // The failed socket was out of the job from block 3 on.
    EXPECT_EQ(Nand(1).BlockEraseCount(b), b <= 3 ? 1u : 0u) << "block " << b;
  }
}

TEST_F(EraseBlankTest, EraseFailureInEverySocketEndsTheErase) {
  StartJob({});
  for (uint32_t i = 0; i < 4; ++i) Nand(i).AddEraseFault({1, 0});

  EXPECT_EQ(m_Alg->Erase(), StdNand::ALG_RES_ERASE_FAIL);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ERASE, 0xF, 1u << 12, kEraseStatusOk}}));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Nand(i).BlockEraseCount(2), 0u) << "DUT " << i;
}

TEST_F(EraseBlankTest, StopRequestEndsTheEraseBeforeTheNextBlock) {
  StartJob({});
  m_Host.StopAfterPolls(3);

  EXPECT_EQ(m_Alg->Erase(), StdNand::ALG_RES_STOPPED);
  for (uint32_t b = 0; b < kBlocks; ++b) ExpectErased(2, b, b < 3);
}

// ---- The erase through the scheme ----

struct SchemeEraseCase {
  const char* name;
  uint32_t scheme;
  uint32_t flagsC;
  bool needBbm;
  bool badTranslation;
};

class SchemeEraseTest : public EraseBlankTest, public ::testing::WithParamInterface<SchemeEraseCase> {};

// Only the physical blocks of the image's selected logical blocks are erased, each device its own;
// a block the scheme hands back unmapped or outside the device is erased nowhere in that device.
TEST_P(SchemeEraseTest, ErasesTheBlocksTheSchemeMapsTheImageTo) {
  const SchemeEraseCase& c = GetParam();
  g_Knobs.needBbmErase = c.needBbm;
  g_Knobs.badTranslation = c.badTranslation;
  JobOptions o;
  o.scheme = c.scheme;
  o.flagsC = c.flagsC;
  StartJob(o);
  m_Host.PresetSectorSel(sim::SimHost::SECT_SEL_ERASE, 4, false);
  const uint32_t logical = m_Alg->m_bb_mgr_p->NumBlocksProgGet();
  ASSERT_EQ(logical, kImageBlocks);

  EXPECT_EQ(m_Alg->Erase(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_TRUE(m_Host.UsageErrors().empty());
  ExpectAllSocketsActive();
  for (uint32_t dut = 0; dut < 4; ++dut) {
    std::vector<uint32_t> expected;
    for (uint32_t l = 0; l < logical; ++l) {
      if (l == 4) continue;
      if (c.badTranslation && ((l == 2 && dut == 1) || (l == 6 && dut == 3))) continue;
      expected.push_back(PhysOf(dut, l));
    }
    for (uint32_t b = 0; b < kBlocks; ++b)
      ExpectErased(dut, b, std::find(expected.begin(), expected.end(), b) != expected.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SchemeEraseTest,
    ::testing::Values(SchemeEraseCase{"DeviceFlag", kSkipScheme, kFlagsCEraseByScheme, false, false},
                      SchemeEraseCase{"SchemeAsksWithBadTranslations", kTestScheme, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Blank check ----

enum class PATH_E { STANDARD, STATE_MACHINE };

struct BlankCase {
  const char* name;
  uint32_t dut;
  uint32_t blk;  // logical block (physical in the DUT through the skip scheme)
  uint32_t page;
  uint32_t word;
  uint32_t verifyLevel;  // 0: not set
  bool deselect;         // the block is not selected for programming
  bool reportedStd;
  bool reportedSm;
};

class BlankCheckTest : public EraseBlankTest,
                       public ::testing::WithParamInterface<std::tuple<PATH_E, BlankCase>> {
 protected:
  void StartBlank(PATH_E path, JobOptions o = {}) {
    if (path == PATH_E::STANDARD) o.flagsC |= kFlagsCForceStd;
    StartJob(o);
    EraseEverything();
  }
  static uint64_t PageReads(const sim::SimNand& n) { return n.Stats().m_PageReads; }
};

// One non-blank word in one socket: that socket alone is reported, with the page's address (the
// word stands in the event-log line), and the blank check passes for the others.
TEST_P(BlankCheckTest, FindsTheNonBlankWordOnlyWhereItIsChecked) {
  const auto& [path, c] = GetParam();
  JobOptions o;
  if (c.verifyLevel != 0) o.settings = {{"Verify Level", c.verifyLevel}};
  StartBlank(path, o);
  Dirty(c.dut, PhysOf(c.dut, c.blk), c.page, c.word);
  if (c.deselect) m_Host.PresetSectorSel(sim::SimHost::SECT_SEL_PROGRAM, c.blk, false);

  EXPECT_EQ(m_Alg->BlankCheck(), 0u);
  const bool reported = path == PATH_E::STANDARD ? c.reportedStd : c.reportedSm;
  const std::vector<Report> expected =
      reported ? std::vector<Report>{{AT::BLANK_CHECK, static_cast<uint8_t>(1u << c.dut),
                                      c.blk << 12 | c.page, 0xFFFF}}
               : std::vector<Report>{};
  EXPECT_EQ(m_Host.FailReports(), expected);
  if (reported && path == PATH_E::STANDARD) {
    const std::string line = "BlankCheck fail, blk " + std::to_string(c.blk) + ", page " +
                             std::to_string(c.page) + ", word " + std::to_string(c.word) + "\n";
    const auto log = m_Host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
  for (uint32_t dut = 0; dut < 4; ++dut)
    EXPECT_EQ(m_Host.SocketFailed(SocketOf(dut)), reported && dut == c.dut) << "DUT " << dut;
  // Nothing was written or erased by the check.
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(Nand(dut).Stats().m_PagePrograms, 0u);
    EXPECT_EQ(Nand(dut).Stats().m_BlockErases, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankCheckTest,
    ::testing::Combine(
        ::testing::Values(PATH_E::STANDARD, PATH_E::STATE_MACHINE),
        ::testing::Values(BlankCase{"MainWord", 2, 3, 1, 5, 0, false, true, true},
                          // DUT 0's logical block 6 lies on block 7 (block 5 is bad there).
                          BlankCase{"SpareWordPastABadBlock", 0, 6, 2, kMain + 3, 0, false, true, true},
                          BlankCase{"LastWordOfLastBlock", 3, kImageBlocks - 1, 3, kPageWords - 1, 0, false,
                                    true, true},
                          BlankCase{"DeselectedBlock", 1, 4, 0, 0, 0, true, false, false},
                          BlankCase{"VerifyLevel50FirstHalf", 1, 2, 1, 9, 50, false, true, true},
                          // The state machine checks pages 0 and 1 only; the standard path all.
                          BlankCase{"VerifyLevel50SecondHalf", 1, 2, 2, 9, 50, false, true, false})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == PATH_E::STANDARD ? "Std_" : "SM_") +
             std::get<1>(info.param).name;
    });

class BlankCheckPathTest : public BlankCheckTest {};

// A block that is not blank in every socket ends the check with the blank-check failure.
TEST_P(BlankCheckPathTest, NonBlankInEverySocketFailsTheCheck) {
  const PATH_E path = std::get<0>(GetParam());
  StartBlank(path);
  for (uint32_t i = 0; i < 4; ++i) Dirty(i, PhysOf(i, 1), 0, 0);

  EXPECT_EQ(m_Alg->BlankCheck(), StdNand::ALG_RES_BLANK_FAIL);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::BLANK_CHECK, 0xF, 1u << 12, 0xFFFF}}));
}

// The scheme's disturbed blank check leaves sockets out per block; a block it hands back unmapped
// or outside the device is not read in that device. Its page query gets a window that holds the
// whole page it asks for (the base scheme checks that).
TEST_P(BlankCheckPathTest, SchemeLeavesSocketsAndBlocksOut) {
  const PATH_E path = std::get<0>(GetParam());
  g_Knobs.disturb = true;
  g_Knobs.badTranslation = true;
  JobOptions o;
  o.scheme = kTestScheme;
  StartBlank(path, o);
  // Logical 3: DUT 1 is left out, DUT 0 is checked; logical 5: nobody is checked.
  Dirty(1, PhysOf(1, 3), 1, 7);
  Dirty(0, PhysOf(0, 3), 1, 7);
  Dirty(2, PhysOf(2, 5), 0, 0);

  EXPECT_EQ(m_Alg->BlankCheck(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::BLANK_CHECK, 0x1, 3u << 12 | 1, 0xFFFF}}));
  EXPECT_EQ(TestScheme::s_PageDataCalls, kImageBlocks);
  EXPECT_TRUE(m_Host.UsageErrors().empty());
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE) << s;
  // DUT 1 misses logical blocks 2 (unmapped) and 3 (left out), DUT 3 logical block 6 (outside
  // the device), DUT 2 none but logical block 5, which nobody reads.
  EXPECT_EQ(PageReads(Nand(2)) - PageReads(Nand(3)), uint64_t{kPages});
  EXPECT_EQ(PageReads(Nand(2)) - PageReads(Nand(1)), uint64_t{2 * kPages});
}

// On a device of two dies each die's blocks are read through its own chip enable.
TEST_P(BlankCheckPathTest, ChecksTheBlocksOfEveryDie) {
  const PATH_E path = std::get<0>(GetParam());
  JobOptions o;
  o.twoDies = true;
  StartBlank(path, o);
  // DUT 2's logical block 10 lies on block 11 (block 9 is bad there), on the second die.
  Dirty(2, PhysOf(2, 10), 1, 4);
  Dirty(1, PhysOf(1, 1), 0, 2);

  EXPECT_EQ(m_Alg->BlankCheck(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::BLANK_CHECK, 0x2, 1u << 12, 0xFFFF},
                                                       {AT::BLANK_CHECK, 0x4, 10u << 12 | 1, 0xFFFF}}));
  for (int s : {1, 4}) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE) << s;
}

INSTANTIATE_TEST_SUITE_P(Paths, BlankCheckPathTest,
                         ::testing::Combine(::testing::Values(PATH_E::STANDARD, PATH_E::STATE_MACHINE),
                                            ::testing::Values(BlankCase{})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == PATH_E::STANDARD ? "Std" : "SM");
                         });

}  // namespace
