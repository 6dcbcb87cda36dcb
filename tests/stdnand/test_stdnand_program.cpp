// Program through the simulated board into four simulated devices, each with bad blocks of its
// own, on the standard path (a plain FPGA, or the standard path forced on an accelerated FPGA) and
// on the state-machine path: what the devices hold afterwards, what is reported per socket, and
// what the algorithm answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSchemeTest;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 8;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kSkipScheme = 1;       // "Skip Bad Blocks"
constexpr uint32_t kTestScheme = 0xF0A1;  // the test scheme below
constexpr uint32_t kForceStd = 0x04;      // DEVPARMS flags C: the standard path on any FPGA

enum class PATH_E { STD_PLAIN_FPGA, STD_FORCED, SM };

const char* PathName(PATH_E p) {
  switch (p) {
    case PATH_E::STD_PLAIN_FPGA:
      return "StdPlainFpga";
    case PATH_E::STD_FORCED:
      return "StdForced";
    case PATH_E::SM:
      return "StateMachine";
  }
  return "?";
}

sim::SimBoardConfig BoardFor(PATH_E p) {
  return p == PATH_E::STD_PLAIN_FPGA ? stdnand_test::PlainFpgaBoard() : sim::SimBoardConfig{};
}

// Factory bad blocks of DUTs 0..3 (sockets 4..1): all different.
const std::array<std::vector<uint32_t>, 4> kBad = {{{1}, {2, 5}, {}, {3, 7}}};

uint32_t BytesPerWord(uint32_t width) {
  return width / 8;
}
uint32_t PageBytes(uint32_t width) {
  return (kMain + kSpare) * BytesPerWord(width);
}
uint32_t BlockBytes(uint32_t width) {
  return kPages * PageBytes(width);
}

// Asymmetric data (see AsymmetricImage) of `blocks` blocks.
std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t width, uint32_t seed = 1) {
  return stdnand_test::AsymmetricImage(static_cast<size_t>(blocks) * kPages * PageBytes(width),
                                       PageBytes(width), kMain * BytesPerWord(width), seed);
}

std::vector<uint8_t> ImagePage(const std::vector<uint8_t>& img, uint32_t width, uint32_t blk, uint32_t page) {
  const size_t pb = PageBytes(width);
  const size_t at = (static_cast<size_t>(blk) * kPages + page) * pb;
  return std::vector<uint8_t>(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + pb));
}

// Logical block l of a DUT lies on its (l+1)-th good block.
uint32_t PhysOf(uint32_t dut, uint32_t logical) {
  return stdnand_test::SkipPhysOf(kBad[dut], kBlocks, logical);
}

// A skip scheme that, for the tests, hands back per-socket pages and impossible blocks.
class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<TestScheme>(p); }
  static bool Query(BB_SUPPORT_QUERY_E query, void** out) {
    return BBSchemeAnswer(query, out, "Program test scheme", "test_stdnand_program", kTestScheme, &Construct);
  }

  // Logical block 1: page 2 only for DUTs 0 and 2, each its own data; page 3 no data at all.
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    if (blk != 1 || !s_PerDutPages) return;
    if (page == 2) {
      s_PerDut[0].assign(m_page_sz_bytes, 0);
      s_PerDut[2].assign(m_page_sz_bytes, 0);
      for (uint32_t k = 0; k < m_page_sz_bytes; ++k) {
        s_PerDut[0][k] = static_cast<uint8_t>(k * 3 + 1);
        s_PerDut[2][k] = static_cast<uint8_t>(0xA0 ^ (k * 5));
      }
      // The bad-block mark area stays all ones.
      for (uint32_t k = m_mainarea_sz_bytes; k < m_mainarea_sz_bytes + 8; ++k)
        s_PerDut[0][k] = s_PerDut[2][k] = 0xFF;
      mode = DATA_MODE_PER_DUT;
      data[0] = s_PerDut[0].data();
      data[1] = nullptr;
      data[2] = s_PerDut[2].data();
      data[3] = nullptr;
    } else if (page == 3) {
      data[0] = data[1] = data[2] = data[3] = nullptr;
    }
  }

  // Logical block 2: unmapped on DUT 1, outside the device on DUT 3.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    if (logical != 2 || !s_BadTranslation) return;
    phys[1] = NO_BLOCK;
    phys[3] = m_dev_blocks + 3;
  }

  // Blocks programmed (and verified) before the main pass: in the image or beyond it.
  uint32_t GetNumBlocksPreProg() override { return static_cast<uint32_t>(s_PreProg.size()); }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t phys[4]) override {
    const uint32_t blk = s_PreProg.at(index);
    BBMgr_Skip::BlockNumTranslate(blk, phys);
    return blk;
  }

  static inline std::array<std::vector<uint8_t>, 4> s_PerDut;
  static inline bool s_PerDutPages = false;
  static inline bool s_BadTranslation = false;
  static inline std::vector<uint32_t> s_PreProg;
};

struct JobOptions {
  uint32_t width = 16;
  uint32_t dies = 1;
  uint32_t scheme = kSkipScheme;
  bool withBadBlocks = true;
  std::vector<std::pair<std::string, uint32_t>> settings;
};

class ProgramTest : public StdNandSchemeTest {
 protected:
  explicit ProgramTest(PATH_E path) : StdNandSchemeTest(&TestScheme::Query, BoardFor(path)), m_Path(path) {}

  void SetUp() override {
    StdNandSchemeTest::SetUp();
    TestScheme::s_PerDutPages = false;
    TestScheme::s_BadTranslation = false;
    TestScheme::s_PreProg.clear();
  }

  static sim::SimNandConfig Device(uint32_t width, uint32_t dut, bool withBad, uint32_t dies = 1) {
    sim::SimNandConfig c = sim::SimNandConfig::Small(width, dies);
    c.m_PagesPerBlock = kPages;
    if (withBad) {
      for (uint32_t b : kBad[dut]) c.AddFactoryBad(b);
    }
    return c;
  }

  // Devices, algorithm, settings, image; then power-up with the initial scan.
  void StartJob(const JobOptions& o, const std::vector<uint8_t>& image) {
    m_Width = o.width;
    for (uint32_t i = 0; i < 4; ++i) {
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(Device(o.width, i, o.withBadBlocks, o.dies));
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    m_Host.SetValue("Bad block handling type", o.scheme);
    for (const auto& s : o.settings) m_Host.SetValue(s.first, s.second);
    TestDeviceDescription d =
        TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, static_cast<uint8_t>(o.width));
    if (m_Path == PATH_E::STD_FORCED) d.m_Parms.flags_c |= kForceStd;
    if (o.dies > 1) {
      // Each die of the devices has its own chip enable and answers its own second ID word.
      d.SplitIntoDies(o.dies);
      std::vector<NandDieInfo> dies = d.m_Dies;
      for (uint32_t i = 0; i < dies.size(); ++i) {
        dies[i].id2 = 0x00B1 + i;
        dies[i].ce_pin = PIN_CE + i;
      }
      d.SetDies(dies);
    }
    m_Image = image;
    m_Host.SetImage(m_Image);
    Start(d);
    PowerUp();
  }

  void PowerUp() {
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
    m_Host.ClearFailReports();
    m_Host.ClearEventLog();
  }

  // Programs the image as the host hands it out: in windows of `perWindow` blocks (0: one
  // window). Answers the first non-zero result.
  uint32_t ProgramImage(uint32_t perWindow = 0) {
    const uint32_t bb = BlockBytes(m_Width);
    if (perWindow == 0) {
      ImagePageInfo w = m_Host.ImageWindow(bb);
      return m_Alg->Program(w);
    }
    for (ImagePageInfo w : m_Host.ImageWindows(bb, perWindow)) {
      const uint32_t r = m_Alg->Program(w);
      if (r != 0) return r;
    }
    return 0;
  }

  // DUT dut holds logical blocks [0, blocks) of `img` on its good blocks; its bad blocks were
  // never programmed.
  void ExpectHoldsImage(uint32_t dut, const std::vector<uint8_t>& img, uint32_t blocks) {
    for (uint32_t l = 0; l < blocks; ++l) {
      const uint32_t p = PhysOf(dut, l);
      for (uint32_t page = 0; page < kPages; ++page) {
        ASSERT_EQ(Nand(dut).PageBytes(p, page), ImagePage(img, m_Width, l, page))
            << "DUT " << dut << " logical block " << l << " (block " << p << ") page " << page;
      }
    }
    ExpectBadBlocksUntouched(dut);
  }
  // A bad block holds its factory mark and nothing else: no program reached it.
  void ExpectBadBlocksUntouched(uint32_t dut) {
    for (uint32_t b : kBad[dut]) {
      for (uint32_t page = 0; page < kPages; ++page) {
        std::vector<uint8_t> factory(PageBytes(m_Width), 0xFF);
        if (page == 0) {
          const size_t mark = kMain * BytesPerWord(m_Width);
          factory[mark] = 0;
          if (m_Width == 16) factory[mark + 1] = 0;
        }
        EXPECT_EQ(Nand(dut).PageBytes(b, page), factory)
            << "DUT " << dut << " bad block " << b << " page " << page;
      }
    }
  }
  // Logical blocks from `from` on were not programmed in DUT dut.
  void ExpectUntouchedFrom(uint32_t dut, uint32_t from) {
    for (uint32_t l = from; l < kImageBlocks; ++l) {
      for (uint32_t page = 0; page < kPages; ++page)
        EXPECT_FALSE(Nand(dut).PageEverProgrammed(PhysOf(dut, l), page)) << "DUT " << dut << " block " << l;
    }
  }
  uint32_t ProgramCommands(uint32_t dut) {
    uint32_t n = 0;
    for (const auto& e : Nand(dut).Trace()) {
      if (e.m_Kind == sim::NAND_CYCLE_E::COMMAND && e.m_Value == 0x80) ++n;
    }
    return n;
  }

  PATH_E m_Path;
  uint32_t m_Width = 16;
  std::vector<uint8_t> m_Image;
};

// ---- The round trip ----

struct RoundTripCase {
  PATH_E path;
  uint32_t width;
  uint32_t perWindow;
  uint32_t dies = 1;
};

class ProgramRoundTrip : public ProgramTest, public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  ProgramRoundTrip() : ProgramTest(GetParam().path) {}
};

TEST_P(ProgramRoundTrip, EverySocketHoldsTheImageAroundItsOwnBadBlocks) {
  const RoundTripCase& c = GetParam();
  JobOptions o;
  o.width = c.width;
  o.dies = c.dies;
  StartJob(o, MakeImage(kImageBlocks, c.width));
  EXPECT_EQ(m_Alg->m_nand_hw_p->SpeedUpInstalled(), c.path != PATH_E::STD_PLAIN_FPGA);

  EXPECT_EQ(ProgramImage(c.perWindow), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, m_Image, kImageBlocks);
    // Nothing beyond the image, and every page programmed once.
    EXPECT_EQ(Nand(dut).Stats().m_PagePrograms, uint64_t{kImageBlocks} * kPages) << "DUT " << dut;
    EXPECT_EQ(Nand(dut).PartialProgramCount(), 0u);
  }
  EXPECT_EQ(m_Board.Stats().m_SmPrograms > 0, c.path == PATH_E::SM);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramRoundTrip,
    ::testing::Values(RoundTripCase{PATH_E::STD_PLAIN_FPGA, 16, 0}, RoundTripCase{PATH_E::STD_FORCED, 16, 5},
                      RoundTripCase{PATH_E::SM, 16, 0}, RoundTripCase{PATH_E::SM, 16, 3},
                      RoundTripCase{PATH_E::SM, 8, 0}, RoundTripCase{PATH_E::STD_PLAIN_FPGA, 8, 4},
                      RoundTripCase{PATH_E::STD_FORCED, 16, 0, 2}, RoundTripCase{PATH_E::SM, 16, 5, 2}),
    [](const auto& info) {
      return std::string(PathName(info.param.path)) + "_x" + std::to_string(info.param.width) + "_win" +
             std::to_string(info.param.perWindow) + "_dies" + std::to_string(info.param.dies);
    });

class ProgramStdVsSm : public ProgramTest {
 protected:
  ProgramStdVsSm() : ProgramTest(PATH_E::SM) {}
};

TEST_F(ProgramStdVsSm, BothPathsLeaveIdenticalDevices) {
  JobOptions o;
  o.settings = {{"Verify After Programming", 1}};
  const std::vector<uint8_t> img = MakeImage(kImageBlocks, 16, 7);
  StartJob(o, img);
  ASSERT_EQ(ProgramImage(4), 0u);
  std::array<std::vector<uint8_t>, 4> sm;
  for (uint32_t i = 0; i < 4; ++i) sm[i] = Nand(i).Dump();

  Destroy();
  m_Path = PATH_E::STD_FORCED;
  StartJob(o, img);
  ASSERT_EQ(ProgramImage(4), 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Nand(i).Dump() == sm[i]) << "DUT " << i;
  EXPECT_TRUE(m_Host.FailReports().empty());
}

// ---- Per-socket failures ----

struct FailCase {
  const char* name;
  PATH_E path;
  uint32_t dut;
  uint32_t logical;
  uint32_t page;
  bool bitFlip;  // a read-back mismatch (interleaved verify) instead of a program status failure
  uint32_t dies = 1;
};

class ProgramFailure : public ProgramTest, public ::testing::WithParamInterface<FailCase> {
 protected:
  ProgramFailure() : ProgramTest(GetParam().path) {}
};

TEST_P(ProgramFailure, OneReportWithTheFailingPageOthersComplete) {
  const FailCase& c = GetParam();
  JobOptions o;
  o.dies = c.dies;
  if (c.bitFlip) o.settings = {{"Verify After Programming", 1}};
  StartJob(o, MakeImage(kImageBlocks, 16, 3));
  const uint32_t phys = PhysOf(c.dut, c.logical);
  if (c.bitFlip) {
    Nand(c.dut).AddBitFlip(sim::SimBitFlip{phys, c.page, 9, 0x0100, true});
  } else {
    Nand(c.dut).AddProgramFault(sim::SimProgramFault{phys, c.page, 0});
  }

  EXPECT_EQ(ProgramImage(), 0u);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].dut_mask, 1u << c.dut);
  EXPECT_EQ(reports[0].address, c.logical << 12 | c.page);
  EXPECT_TRUE(m_Host.SocketFailed(4 - static_cast<int>(c.dut)));
  for (uint32_t dut = 0; dut < 4; ++dut) {
    if (dut != c.dut) ExpectHoldsImage(dut, m_Image, kImageBlocks);
  }
  // The failed socket was left alone after the failure was seen.
  if (c.logical + 1 < kImageBlocks) ExpectUntouchedFrom(c.dut, c.logical + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFailure,
    ::testing::Values(FailCase{"StdMidBlock", PATH_E::STD_FORCED, 2, 3, 5, false},
                      FailCase{"SmMidBlock", PATH_E::SM, 2, 3, 5, false},
                      FailCase{"StdLastPageOfBlock", PATH_E::STD_PLAIN_FPGA, 1, 3, kPages - 1, false},
                      FailCase{"SmLastPageOfBlock", PATH_E::SM, 0, 4, kPages - 1, false},
                      FailCase{"StdLastPageOfPass", PATH_E::STD_FORCED, 3, kImageBlocks - 1, kPages - 1,
                               false},
                      FailCase{"SmInterleavedVerify", PATH_E::SM, 1, 3, 5, true},
                      // Logical block 6 lies in die 0 for DUT 0 and in die 1 for DUTs 1 and 3.
                      FailCase{"StdLastPageInItsDie", PATH_E::STD_FORCED, 0, 6, kPages - 1, false, 2},
                      FailCase{"SmLastPageInItsDie", PATH_E::SM, 0, 6, kPages - 1, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

class ProgramAllFail : public ProgramTest, public ::testing::WithParamInterface<PATH_E> {
 protected:
  ProgramAllFail() : ProgramTest(GetParam()) {}
};

TEST_P(ProgramAllFail, NoSocketLeftAnswersProgramFail) {
  StartJob(JobOptions{}, MakeImage(kImageBlocks, 16));
  for (uint32_t dut = 0; dut < 4; ++dut)
    Nand(dut).AddProgramFault(sim::SimProgramFault{PhysOf(dut, 3), 5, 0});

  EXPECT_EQ(ProgramImage(), StdNand::ALG_RES_PROGRAM_FAIL);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dut_mask, 0xFu);
  EXPECT_EQ(reports[0].address, 3u << 12 | 5);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_TRUE(m_Host.SocketFailed(4 - static_cast<int>(dut)));
    ExpectUntouchedFrom(dut, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramAllFail, ::testing::Values(PATH_E::STD_FORCED, PATH_E::SM),
                         [](const auto& info) { return std::string(PathName(info.param)); });

class ProgramStuck : public ProgramTest, public ::testing::WithParamInterface<PATH_E> {
 protected:
  ProgramStuck() : ProgramTest(GetParam()) {}
};

TEST_P(ProgramStuck, StuckBusySocketIsReportedOnceOthersComplete) {
  StartJob(JobOptions{}, MakeImage(kImageBlocks, 16));
  Nand(1).SetStuckBusy(true);

  EXPECT_EQ(ProgramImage(), 0u);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dut_mask, 1u << 1);
  EXPECT_TRUE(m_Host.SocketFailed(3));
  ExpectUntouchedFrom(1, 0);
  for (uint32_t dut : {0u, 2u, 3u}) ExpectHoldsImage(dut, m_Image, kImageBlocks);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramStuck, ::testing::Values(PATH_E::STD_FORCED, PATH_E::SM),
                         [](const auto& info) { return std::string(PathName(info.param)); });

// ---- Stop request ----

struct StopCase {
  PATH_E path;
  uint32_t pollsAnswered;  // polls that answer 0 before the stop
  uint32_t blocksDone;     // blocks programmed before the stop is seen
};

class ProgramStop : public ProgramTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  ProgramStop() : ProgramTest(GetParam().path) {}
};

TEST_P(ProgramStop, StopsAtTheNextBlock) {
  const StopCase& c = GetParam();
  StartJob(JobOptions{}, MakeImage(kImageBlocks, 16));
  m_Host.StopAfterPolls(c.pollsAnswered);

  EXPECT_EQ(ProgramImage(), StdNand::ALG_RES_STOPPED);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, m_Image, c.blocksDone);
    ExpectUntouchedFrom(dut, c.blocksDone);
  }
}

// The state-machine path polls once more before its first block.
INSTANTIATE_TEST_SUITE_P(Paths, ProgramStop,
                         ::testing::Values(StopCase{PATH_E::STD_FORCED, 3, 3}, StopCase{PATH_E::SM, 3, 2},
                                           StopCase{PATH_E::SM, 0, 0}),
                         [](const auto& info) {
                           return std::string(PathName(info.param.path)) + "_" +
                                  std::to_string(info.param.pollsAnswered);
                         });

// ---- Page data from the scheme ----

class ProgramSchemeData : public ProgramTest, public ::testing::WithParamInterface<PATH_E> {
 protected:
  ProgramSchemeData() : ProgramTest(GetParam()) {}
};

TEST_P(ProgramSchemeData, PerDutBuffersAndMissingBuffers) {
  JobOptions o;
  o.scheme = kTestScheme;
  TestScheme::s_PerDutPages = true;
  StartJob(o, MakeImage(kImageBlocks, 16, 5));

  ASSERT_EQ(ProgramImage(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    const uint32_t p = PhysOf(dut, 1);
    // Page 2: DUTs 0 and 2 their own data, DUTs 1 and 3 nothing.
    if (dut == 0 || dut == 2) {
      EXPECT_EQ(Nand(dut).PageBytes(p, 2), TestScheme::s_PerDut[dut]) << "DUT " << dut;
    } else {
      EXPECT_FALSE(Nand(dut).PageEverProgrammed(p, 2)) << "DUT " << dut;
    }
    // Page 3: no data for anyone.
    EXPECT_FALSE(Nand(dut).PageEverProgrammed(p, 3)) << "DUT " << dut;
    // Every socket is back for the next page and the rest of the image.
    for (uint32_t page : {0u, 1u, 4u, 5u, 6u, 7u})
      EXPECT_EQ(Nand(dut).PageBytes(p, page), ImagePage(m_Image, 16, 1, page))
          << "DUT " << dut << " page " << page;
    for (uint32_t l = 2; l < kImageBlocks; ++l)
      EXPECT_EQ(Nand(dut).PageBytes(PhysOf(dut, l), 0), ImagePage(m_Image, 16, l, 0));
    ExpectBadBlocksUntouched(dut);
  }
}

// DUT 1 fails the page before the one it takes no part in: the failure is still seen, with
// its own page.
TEST_P(ProgramSchemeData, FailureBeforeASocketIsSetAsideIsReported) {
  JobOptions o;
  o.scheme = kTestScheme;
  TestScheme::s_PerDutPages = true;
  StartJob(o, MakeImage(kImageBlocks, 16, 5));
  Nand(1).AddProgramFault(sim::SimProgramFault{PhysOf(1, 1), 1, 0});

  ASSERT_EQ(ProgramImage(), 0u);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].dut_mask, 1u << 1);
  EXPECT_EQ(reports[0].address, 1u << 12 | 1);
  ExpectUntouchedFrom(1, 2);
}

TEST_P(ProgramSchemeData, UnmappedOrOutsideBlockIsNeverProgrammed) {
  JobOptions o;
  o.scheme = kTestScheme;
  TestScheme::s_PerDutPages = true;
  StartJob(o, MakeImage(kImageBlocks, 16, 6));
  TestScheme::s_BadTranslation = true;

  ASSERT_EQ(ProgramImage(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  // Logical block 1 has 6 pages for DUTs 1 and 3 and 7 for DUTs 0 and 2 (see the scheme);
  // logical block 2 has none for DUTs 1 and 3.
  const uint64_t full = uint64_t{kImageBlocks} * kPages;
  EXPECT_EQ(Nand(0).Stats().m_PagePrograms, full - 1);
  EXPECT_EQ(Nand(2).Stats().m_PagePrograms, full - 1);
  EXPECT_EQ(Nand(1).Stats().m_PagePrograms, full - 2 - kPages);
  EXPECT_EQ(Nand(3).Stats().m_PagePrograms, full - 2 - kPages);
  for (uint32_t dut : {1u, 3u}) {
    for (uint32_t b = 0; b < kBlocks; ++b) EXPECT_LE(Nand(dut).BlockProgramCount(b), kPages);
    EXPECT_EQ(Nand(dut).PartialProgramCount(), 0u);
    for (uint32_t page = 0; page < kPages; ++page)
      EXPECT_FALSE(Nand(dut).PageEverProgrammed(PhysOf(dut, 2), page));
  }
  for (uint32_t dut : {0u, 2u})
    EXPECT_EQ(Nand(dut).PageBytes(PhysOf(dut, 2), 6), ImagePage(m_Image, 16, 2, 6));
}

// Logical block 2 lies in the image and is taken from it; block 13 lies beyond it and is
// programmed with all ones. The main pass leaves block 2 alone, and the next power-up selects it
// for programming again.
TEST_P(ProgramSchemeData, PreProgrammedBlocks) {
  JobOptions o;
  o.scheme = kTestScheme;
  TestScheme::s_PreProg = {2, 13};
  StartJob(o, MakeImage(kImageBlocks, 16, 8));

  ASSERT_EQ(ProgramImage(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  const auto log = m_Host.EventLog();
  const uint32_t imageBytes = kImageBlocks * BlockBytes(16);
  for (uint32_t blk : {2u, 13u}) {
    char line[80];
    std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock %u, ImageSize 0x%X", blk, imageBytes);
    EXPECT_NE(std::find(log.begin(), log.end(), std::string(line)), log.end()) << line;
  }
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut, m_Image, kImageBlocks);
    EXPECT_EQ(Nand(dut).PartialProgramCount(), 0u) << "DUT " << dut;
    EXPECT_EQ(Nand(dut).Stats().m_PagePrograms, uint64_t{kImageBlocks + 1} * kPages) << "DUT " << dut;
    // Block 13 was programmed, with all ones.
    for (uint32_t page = 0; page < kPages; ++page) {
      EXPECT_EQ(Nand(dut).PageProgramCount(PhysOf(dut, 13), page), 1u);
      EXPECT_EQ(Nand(dut).PageBytes(PhysOf(dut, 13), page), std::vector<uint8_t>(PageBytes(16), 0xFF));
    }
  }
  EXPECT_FALSE(m_Host.PendingSectorSel(StdNand::SECT_SEL_PROGRAM, 2));
  EXPECT_TRUE(m_Host.PendingSectorSel(StdNand::SECT_SEL_PROGRAM, 13));

  m_Alg->PowerDown();
  PowerUp();
  EXPECT_TRUE(m_Host.PendingSectorSel(StdNand::SECT_SEL_PROGRAM, 2));
}

// A range that begins where the scheme's blocks end programs nothing.
TEST_P(ProgramSchemeData, RangeBeyondTheSchemeProgramsNothing) {
  StartJob(JobOptions{}, MakeImage(kImageBlocks, 16));
  TraceAll();
  ImagePageInfo w = m_Host.ImageWindow(BlockBytes(16));
  w.beg_sector = m_Alg->m_bb_mgr_p->NumBlocksProgGet();
  w.num_sectors = 2;
  EXPECT_EQ(m_Alg->Program(w), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(ProgramCommands(dut), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramSchemeData, ::testing::Values(PATH_E::STD_PLAIN_FPGA, PATH_E::SM),
                         [](const auto& info) { return std::string(PathName(info.param)); });

// The state machine's read-back after a page that the processor programmed (one buffer per
// socket) still compares every data bit.
class ProgramSmAfterPerDut : public ProgramTest {
 protected:
  ProgramSmAfterPerDut() : ProgramTest(PATH_E::SM) {}
};

TEST_F(ProgramSmAfterPerDut, InterleavedVerifyStillComparesAllBits) {
  JobOptions o;
  o.scheme = kTestScheme;
  o.settings = {{"Verify After Programming", 1}};
  TestScheme::s_PerDutPages = true;
  StartJob(o, MakeImage(kImageBlocks, 16, 5));
  Nand(0).AddBitFlip(sim::SimBitFlip{PhysOf(0, 1), 4, 20, 0x0200, true});

  ASSERT_EQ(ProgramImage(), 0u);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].dut_mask, 1u);
  EXPECT_EQ(reports[0].address, 1u << 12 | 4);
}

// ---- Free pages ----

// Block 1: pages 5..7 all 0xFF (the last free space); block 2: page 3 all 0xFF (a free page in
// the middle). Programs of DUT 0 in a pass over the image.
struct FreeCase {
  const char* name;
  PATH_E path;
  bool skipFree;
  bool skipLast;
  uint32_t skipped;
};

class ProgramFreePages : public ProgramTest, public ::testing::WithParamInterface<FreeCase> {
 protected:
  ProgramFreePages() : ProgramTest(GetParam().path) {}

  static std::vector<uint8_t> FreeImage(uint32_t seed, std::vector<std::pair<uint32_t, uint32_t>> freePages) {
    std::vector<uint8_t> img = MakeImage(kImageBlocks, 16, seed);
    for (const auto& f : freePages) {
      const size_t at = (static_cast<size_t>(f.first) * kPages + f.second) * PageBytes(16);
      std::fill_n(img.begin() + static_cast<long>(at), PageBytes(16), uint8_t{0xFF});
    }
    return img;
  }
  static JobOptions Options(const FreeCase& c) {
    JobOptions o;
    if (c.skipFree) o.settings.push_back({"Skip Free Pages", 1});
    if (c.skipLast) o.settings.push_back({"Skip Last Free Space", 1});
    return o;
  }
};

TEST_P(ProgramFreePages, SkippedPagesAreNotProgrammed) {
  const FreeCase& c = GetParam();
  StartJob(Options(c), FreeImage(2, {{1, 5}, {1, 6}, {1, 7}, {2, 3}}));
  TraceAll();

  ASSERT_EQ(ProgramImage(3), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(ProgramCommands(dut), kImageBlocks * kPages - c.skipped) << "DUT " << dut;
    // Skipped or not, every page reads as the image.
    ExpectHoldsImage(dut, m_Image, kImageBlocks);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFreePages,
                         ::testing::Values(FreeCase{"StdNone", PATH_E::STD_FORCED, false, false, 0},
                                           FreeCase{"StdSkipFree", PATH_E::STD_FORCED, true, false, 4},
                                           FreeCase{"StdSkipLast", PATH_E::STD_FORCED, false, true, 3},
                                           FreeCase{"SmSkipFree", PATH_E::SM, true, true, 4},
                                           FreeCase{"SmSkipLast", PATH_E::SM, false, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second image in the same object: the free pages of the first one must not be skipped in it.
class ProgramSecondImage : public ProgramFreePages {};

TEST_P(ProgramSecondImage, SecondImageIsAnalysedAgain) {
  const FreeCase& c = GetParam();
  StartJob(Options(c), FreeImage(2, {{1, 5}, {1, 6}, {1, 7}, {2, 3}}));
  ASSERT_EQ(ProgramImage(), 0u);

  // The host loads the next image and starts its job on new devices with the same object.
  m_Image = FreeImage(9, {{2, 7}});
  m_Host.SetImage(m_Image);
  for (uint32_t i = 0; i < 4; ++i) {
    m_Board.SetDevice(i, nullptr);
    m_Nand[i] = std::make_unique<sim::SimNand>(Device(16, i, true));
    m_Board.SetDevice(i, m_Nand[i].get());
  }
  m_Alg->Initialize();
  PowerUp();
  TraceAll();
  ASSERT_EQ(ProgramImage(), 0u);
  for (uint32_t dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(ProgramCommands(dut), kImageBlocks * kPages - 1) << "DUT " << dut;
    ExpectHoldsImage(dut, m_Image, kImageBlocks);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSecondImage,
                         ::testing::Values(FreeCase{"StdSkipFree", PATH_E::STD_FORCED, true, false, 4},
                                           FreeCase{"SmSkipLast", PATH_E::SM, false, true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bad-block marks in the image ----

struct MarkCase {
  const char* name;
  uint32_t page;  // page of logical block 4 whose first spare word is 0x0000
  bool check;     // "Check BB Marker In DataFile"
  bool refused;
};

class ProgramImageMark : public ProgramTest, public ::testing::WithParamInterface<MarkCase> {
 protected:
  ProgramImageMark() : ProgramTest(PATH_E::STD_FORCED) {}
};

TEST_P(ProgramImageMark, MarkPagesOfTheImageMustNotMarkTheBlockBad) {
  const MarkCase& c = GetParam();
  JobOptions o;
  if (!c.check) o.settings = {{"Check BB Marker In DataFile", 0}};
  std::vector<uint8_t> img = MakeImage(kImageBlocks, 16, 4);
  const size_t at = (static_cast<size_t>(4) * kPages + c.page) * PageBytes(16) + kMain * 2;
  img[at] = img[at + 1] = 0x00;
  StartJob(o, img);

  if (c.refused) {
    const sim::HostError e = Raised([&] { ProgramImage(); });
    EXPECT_EQ(e.code, 553u);
    // This small-page x16 device is checked with the built-in mark descriptor.
    const std::string text = "Datafile has invalid bad block mark: blk=4, page=1 BBmark != NULL i =  0\n";
    EXPECT_EQ(e.text, text);
    const auto log = m_Host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), text), log.end());
    // The refused page and everything after it stayed out of the devices.
    for (uint32_t dut = 0; dut < 4; ++dut) {
      EXPECT_TRUE(Nand(dut).PageEverProgrammed(PhysOf(dut, 4), 0));
      for (uint32_t page = 1; page < kPages; ++page)
        EXPECT_FALSE(Nand(dut).PageEverProgrammed(PhysOf(dut, 4), page));
      ExpectUntouchedFrom(dut, 5);
    }
  } else {
    EXPECT_EQ(ProgramImage(), 0u);
    for (uint32_t dut = 0; dut < 4; ++dut) ExpectHoldsImage(dut, m_Image, kImageBlocks);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramImageMark,
                         ::testing::Values(MarkCase{"MarkPage", 1, true, true},
                                           MarkCase{"OtherPage", 2, true, false},
                                           MarkCase{"CheckOff", 1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
