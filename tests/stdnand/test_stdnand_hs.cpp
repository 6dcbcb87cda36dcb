// The streaming path: Program and Verify with a streaming FPGA and windows in page mode 4, the
// host streaming its image into the FPGA's page RAM. What the devices hold afterwards (compared
// with the standard and state-machine paths on the same board), what is reported per socket on a
// program or verify failure, a stop request, and a seek the host refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSimTest;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 8;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kSkipScheme = 1;       // "Skip Bad Blocks"
constexpr uint32_t kTestScheme = 0xF0A7;  // HsScheme below
constexpr uint32_t kForceStd = 0x04;      // DEVPARMS flags C: the standard path on any FPGA

// Factory bad blocks of DUTs 0..3: all different.
const std::array<std::vector<uint32_t>, 4> kBad = {{{1}, {2, 5}, {}, {3, 7}}};

using PATH_E = stdnand_test::PASS_PATH_E;
using stdnand_test::StreamingBoard;
constexpr auto PathName = stdnand_test::PassPathName;

uint32_t PageBytes(uint32_t width) {
  return (kMain + kSpare) * width / 8;
}
uint32_t BlockBytes(uint32_t width) {
  return kPages * PageBytes(width);
}

// No two neighbouring bytes alike, every page different; the first 8 spare bytes all ones.
std::vector<uint8_t> MakeImage(uint32_t width, uint32_t seed) {
  const uint32_t pb = PageBytes(width);
  const uint32_t mainBytes = kMain * width / 8;
  std::vector<uint8_t> img(static_cast<size_t>(kImageBlocks) * kPages * pb);
  uint32_t x = seed * 2654435761u + 977u;
  for (size_t k = 0; k < img.size(); ++k) {
    x = x * 1103515245u + 12345u;
    img[k] = static_cast<uint8_t>((x >> 16) ^ k);
    const size_t inPage = k % pb;
    if (inPage >= mainBytes && inPage < mainBytes + 8) img[k] = 0xFF;
  }
  return img;
}

std::vector<uint8_t> ImagePage(const std::vector<uint8_t>& img, uint32_t width, uint32_t blk, uint32_t page) {
  const size_t pb = PageBytes(width);
  const size_t at = (static_cast<size_t>(blk) * kPages + page) * pb;
  return std::vector<uint8_t>(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + pb));
}

// Logical block l of a DUT lies on its (l+1)-th good block.
uint32_t PhysOf(uint32_t dut, uint32_t logical) {
  uint32_t good = 0;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    if (std::find(kBad[dut].begin(), kBad[dut].end(), b) != kBad[dut].end()) continue;
    if (good++ == logical) return b;
  }
  return 0xFFFFFFFF;
}

// A skip scheme that makes some pages itself: logical block 2 page 1 from its own buffer, block 3
// page 2 one buffer per socket (DUTs 0 and 2 only), block 4 page 3 no data at all.
class HsScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<HsScheme>(p); }
  static bool Query(BB_SUPPORT_QUERY_E query, void** out) {
    return BBSchemeAnswer(query, out, "Streaming test scheme", "test_stdnand_hs", kTestScheme, &Construct);
  }

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, ipi);
    if (blk == 2 && page == 1) {
      s_Own.assign(m_page_sz_bytes, 0xFF);
      for (uint32_t k = 0; k < m_mainarea_sz_bytes; ++k) s_Own[k] = static_cast<uint8_t>(0x5A ^ (k * 11));
      for (int i = 0; i < 4; ++i) data[i] = s_Own.data();
    } else if (blk == 3 && page == 2) {
      for (uint32_t i : {0u, 2u}) {
        s_PerDut[i].assign(m_page_sz_bytes, 0xFF);
        for (uint32_t k = 0; k < m_mainarea_sz_bytes; ++k)
          s_PerDut[i][k] = static_cast<uint8_t>(k * (3 + i) + i);
      }
      mode = DATA_MODE_PER_DUT;
      data[0] = s_PerDut[0].data();
      data[1] = nullptr;
      data[2] = s_PerDut[2].data();
      data[3] = nullptr;
    } else if (blk == 4 && page == 3) {
      data[0] = data[1] = data[2] = data[3] = nullptr;
    }
  }

  static inline std::vector<uint8_t> s_Own;
  static inline std::array<std::vector<uint8_t>, 4> s_PerDut;
};

struct JobOptions {
  PATH_E path = PATH_E::HS;
  uint32_t width = 16;
  uint32_t scheme = kSkipScheme;
  std::vector<std::pair<std::string, uint32_t>> settings;
};

class StreamTest : public StdNandSimTest {
 protected:
  StreamTest() : StdNandSimTest(StreamingBoard()) {}

  void SetUp() override {
    StdNandSimTest::SetUp();
    m_RegistryKeep = iNumBBQEntries;
    BadBlockMgr::AddBBScheme(&HsScheme::Query);
  }
  void TearDown() override {
    StdNandSimTest::TearDown();
    BadBlockMgr::RegistryResetForTests(m_RegistryKeep);
  }

  // Fresh devices with their bad blocks, the algorithm, settings and image; power-up with the scan.
  void StartJob(const JobOptions& o, const std::vector<uint8_t>& image) {
    Destroy();
    m_Opt = o;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = sim::SimNandConfig::Small(o.width);
      c.m_PagesPerBlock = kPages;
      for (uint32_t b : kBad[i]) c.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(c);
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    m_Host.ResetSockets();
    m_Host.ClearStop();
    m_Host.RefuseStreamSeeks(false);
    m_Host.SetValue("Bad block handling type", o.scheme);
    for (const auto& s : o.settings) m_Host.SetValue(s.first, s.second);
    TestDeviceDescription d =
        TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, static_cast<uint8_t>(o.width));
    if (o.path == PATH_E::STD) d.m_Parms.flags_c |= kForceStd;
    m_Host.SetWindowPageMode(o.path == PATH_E::HS || o.path == PATH_E::HS_DATALESS ? 4 : 0);
    m_Image = image;
    m_Host.SetImage(m_Image);
    Start(d);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    ASSERT_TRUE(m_Host.FailReports().empty());
    m_Host.ClearEventLog();
    m_Loads0 = m_Board.Stats().m_StreamLoads;
  }

  // The windows the host hands out: `perWindow` blocks each (0: one window).
  std::vector<ImagePageInfo> Windows(uint32_t perWindow = 0) {
    return HostWindows(BlockBytes(m_Opt.width), perWindow, m_Opt.path == PATH_E::HS_DATALESS);
  }
  uint32_t Program(uint32_t perWindow = 0) { return EachWindow(&StdNand::Program, Windows(perWindow)); }
  uint32_t Verify(uint32_t perWindow = 0) { return EachWindow(&StdNand::Verify, Windows(perWindow)); }
  uint64_t Loads() const { return m_Board.Stats().m_StreamLoads - m_Loads0; }

  void ExpectHoldsImage(uint32_t dut) {
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
      for (uint32_t page = 0; page < kPages; ++page) {
        ASSERT_EQ(Nand(dut).PageBytes(PhysOf(dut, l), page), ImagePage(m_Image, m_Opt.width, l, page))
            << "DUT " << dut << " logical block " << l << " page " << page;
      }
    }
  }

  JobOptions m_Opt;
  std::vector<uint8_t> m_Image;
  uint64_t m_Loads0 = 0;
  int m_RegistryKeep = 0;
};

// ---- The devices the paths leave ----

struct RoundTrip {
  PATH_E path;
  uint32_t width;
  uint32_t perWindow;
};

class StreamRoundTrip : public StreamTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(StreamRoundTrip, EverySocketHoldsTheImageAndVerifies) {
  const RoundTrip& c = GetParam();
  JobOptions o;
  o.path = c.path;
  o.width = c.width;
  StartJob(o, MakeImage(c.width, 5));
  EXPECT_TRUE(m_Alg->IsSupported(AlgorithmTypes::ALG_SUPPORT_HS, nullptr));

  ASSERT_EQ(Program(c.perWindow), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectHoldsImage(dut);
    EXPECT_EQ(Nand(dut).Stats().m_PagePrograms, uint64_t{kImageBlocks} * kPages) << "DUT " << dut;
  }
  // Every page came through the stream, one load each, and the stream was never sought back.
  const uint64_t pages = uint64_t{kImageBlocks} * kPages;
  EXPECT_EQ(Loads(), pages);
  EXPECT_EQ(m_Host.StreamCalls(sim::SimHost::HS_CMD_ADVANCE), pages);
  if (c.path == PATH_E::HS) {
    EXPECT_EQ(m_Host.StreamCalls(sim::SimHost::HS_CMD_SEEK), 0u);
  }

  // Verify on the same path reads every page back through the state machine.
  const uint64_t compares = m_Board.Stats().m_SmCompares;
  EXPECT_EQ(Verify(c.perWindow), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_EQ(m_Board.Stats().m_SmCompares - compares, pages);  // one compare per page, all sockets
  EXPECT_EQ(Loads(), 2 * pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamRoundTrip,
                         ::testing::Values(RoundTrip{PATH_E::HS, 16, 0}, RoundTrip{PATH_E::HS, 16, 5},
                                           RoundTrip{PATH_E::HS, 8, 3}, RoundTrip{PATH_E::HS_DATALESS, 16, 4},
                                           RoundTrip{PATH_E::HS_DATALESS, 8, 0}),
                         [](const auto& info) {
                           return std::string(PathName(info.param.path)) + "_x" +
                                  std::to_string(info.param.width) + "_win" +
                                  std::to_string(info.param.perWindow);
                         });

class StreamVsOtherPaths : public StreamTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StreamVsOtherPaths, AllPathsLeaveIdenticalDevices) {
  const uint32_t width = GetParam();
  const std::vector<uint8_t> img = MakeImage(width, 9);
  std::array<std::vector<uint8_t>, 4> reference;
  for (PATH_E path : {PATH_E::STD, PATH_E::SM, PATH_E::HS, PATH_E::HS_DATALESS}) {
    JobOptions o;
    o.path = path;
    o.width = width;
    o.scheme = kTestScheme;
    o.settings = {{"Verify After Programming", 1}};
    StartJob(o, img);
    ASSERT_EQ(Program(4), 0u) << PathName(path);
    EXPECT_TRUE(m_Host.FailReports().empty()) << PathName(path);
    EXPECT_EQ(Verify(4), 0u) << PathName(path);
    EXPECT_TRUE(m_Host.FailReports().empty()) << PathName(path);
    // Only the streaming paths use the stream.
    EXPECT_EQ(Loads() > 0, path == PATH_E::HS || path == PATH_E::HS_DATALESS) << PathName(path);
    for (uint32_t i = 0; i < 4; ++i) {
      if (path == PATH_E::STD) {
        reference[i] = Nand(i).Dump();
      } else {
        EXPECT_TRUE(Nand(i).Dump() == reference[i]) << PathName(path) << " DUT " << i;
      }
    }
  }
  // The scheme's own pages reached the devices: its buffer, the per-socket pages where they were
  // given, and nothing where it gave no data.
  const uint32_t pb = PageBytes(width);
  EXPECT_EQ(Nand(1).PageBytes(PhysOf(1, 2), 1), HsScheme::s_Own);
  EXPECT_EQ(Nand(2).PageBytes(PhysOf(2, 3), 2), HsScheme::s_PerDut[2]);
  EXPECT_EQ(Nand(3).PageBytes(PhysOf(3, 3), 2), std::vector<uint8_t>(pb, 0xFF));
  EXPECT_FALSE(Nand(0).PageEverProgrammed(PhysOf(0, 4), 3));
}

INSTANTIATE_TEST_SUITE_P(Widths, StreamVsOtherPaths, ::testing::Values(16u, 8u),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

// ---- Failures ----

struct FailCase {
  const char* name;
  bool program;  // a program status failure; else a verify mismatch
  uint32_t dut;  // 4: every DUT
  uint32_t logical;
  uint32_t page;
  uint16_t flip;     // bits flipped in word 9 (verify)
  uint32_t allowed;  // "Error bits allowed in one page"
  bool fails;
};

const FailCase kFails[] = {
    {"ProgramStatusOneSocket", true, 2, 3, 5, 0, 0, true},
    {"ProgramStatusEverySocket", true, 4, 3, 5, 0, 0, true},
    {"VerifyMismatchOneSocket", false, 1, 6, 2, 0x0100, 0, true},
    {"VerifyWithinTheAllowance", false, 1, 6, 2, 0x0100, 1, false},
    {"VerifyBeyondTheAllowance", false, 3, 6, 2, 0x0701, 2, true},
    {"VerifyMismatchEverySocket", false, 4, 0, 7, 0x8000, 0, true},
};

class StreamFailure : public StreamTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StreamFailure, FailingSocketsReportedOthersGoOn) {
  const FailCase& c = GetParam();
  JobOptions o;
  o.settings = {{"Error bits allowed in one page", c.allowed}};
  StartJob(o, MakeImage(16, 3));
  const uint32_t first = c.dut == 4 ? 0 : c.dut;
  const uint32_t last = c.dut == 4 ? 3 : c.dut;
  for (uint32_t d = first; d <= last; ++d) {
    if (c.program) {
      Nand(d).AddProgramFault(sim::SimProgramFault{PhysOf(d, c.logical), c.page, 0});
    } else {
      Nand(d).AddBitFlip(sim::SimBitFlip{PhysOf(d, c.logical), c.page, 9, c.flip, true});
    }
  }
  const uint8_t mask = c.dut == 4 ? 0xF : static_cast<uint8_t>(1u << c.dut);

  const uint32_t programmed = Program();
  const uint32_t verified = c.program ? 0 : Verify();
  const auto reports = m_Host.FailReports();
  if (!c.fails) {
    EXPECT_EQ(verified, 0u);
    EXPECT_TRUE(reports.empty());
    return;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, c.program ? AlgorithmTypes::PROGRAM : AlgorithmTypes::VERIFY);
  EXPECT_EQ(reports[0].dut_mask, mask);
  EXPECT_EQ(reports[0].address, c.logical << 12 | c.page);
  const uint32_t expect = c.dut != 4  ? 0u
                          : c.program ? StdNand::ALG_RES_PROGRAM_FAIL
                                      : StdNand::ALG_RES_VERIFY_FAIL;
  EXPECT_EQ(c.program ? programmed : verified, expect);
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(m_Host.SocketFailed(4 - static_cast<int>(d)), ((mask >> d) & 1u) != 0) << "DUT " << d;
    if (((mask >> d) & 1u) == 0) ExpectHoldsImage(d);
  }
  // A socket that failed programming got nothing after its failing block.
  if (c.program && c.dut != 4) {
    EXPECT_FALSE(Nand(c.dut).PageEverProgrammed(PhysOf(c.dut, c.logical + 1), 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamFailure, ::testing::ValuesIn(kFails),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Stop requests and seeks ----

TEST_F(StreamTest, StopRequestEndsThePassBeforeTheNextBlock) {
  StartJob(JobOptions{}, MakeImage(16, 4));
  // The pass polls once before it starts and once before each block: blocks 0..2 go through.
  m_Host.StopAfterPolls(4);
  EXPECT_EQ(Program(), StdNand::ALG_RES_STOPPED);
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_TRUE(Nand(d).PageProgrammed(PhysOf(d, 2), kPages - 1)) << "DUT " << d;
    EXPECT_FALSE(Nand(d).PageEverProgrammed(PhysOf(d, 3), 0)) << "DUT " << d;
  }
  EXPECT_TRUE(m_Host.FailReports().empty());

  m_Host.ClearStop();
  // The whole image again: the pages programmed before take the same data once more.
  ASSERT_EQ(Program(), 0u);
  m_Host.StopAfterPolls(2);
  const uint64_t compares = m_Board.Stats().m_SmCompares;
  EXPECT_EQ(Verify(), StdNand::ALG_RES_STOPPED);
  EXPECT_EQ(m_Board.Stats().m_SmCompares - compares, uint64_t{kPages});  // block 0 only
}

TEST_F(StreamTest, RefusedSeekRaises689AndProgramsNothingOfTheWindow) {
  StartJob(JobOptions{}, MakeImage(16, 6));
  m_Host.RefuseStreamSeeks(true);
  // The stream stands at the image's start; a window from block 4 on needs a seek.
  ImagePageInfo w = m_Host.ImageWindow(BlockBytes(16), 4, 4);
  w.page_mode = 4;
  const sim::HostError e = Raised([&] { m_Alg->Program(w); });
  EXPECT_EQ(e.code, 689u);
  EXPECT_EQ(e.file, "stdnand/StdNand_HS");
  for (uint32_t d = 0; d < 4; ++d) {
    for (uint32_t l = 4; l < 8; ++l) EXPECT_FALSE(Nand(d).PageEverProgrammed(PhysOf(d, l), 0));
  }
  EXPECT_EQ(m_Host.StreamPosition(), 0u);

  // After the error the object goes on: with seeks allowed the same window programs.
  m_Host.RefuseStreamSeeks(false);
  EXPECT_EQ(m_Alg->Program(w), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(Nand(d).PageBytes(PhysOf(d, 4), 0), ImagePage(m_Image, 16, 4, 0));
  }
  // Verify seeks back to the window's start: refused, the same error.
  m_Host.RefuseStreamSeeks(true);
  EXPECT_EQ(Raised([&] { m_Alg->Verify(w); }).code, 689u);
}

TEST_F(StreamTest, PseudoWindowsAsTheModuleBuildsThem) {
  StartJob(JobOptions{}, MakeImage(16, 1));
  uint8_t buf[32] = {};
  ImagePageInfo* w = m_Alg->CreatePseudoImagePageInfo(buf, sizeof buf, 3, 2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->beg_data_p, buf);
  EXPECT_EQ(w->end_data_p, buf + sizeof buf - 1);
  EXPECT_EQ(w->beg_sector, 3u);
  EXPECT_EQ(w->num_sectors, 2u);
  EXPECT_EQ(w->img_offset64, 3u * BlockBytes(16));
  EXPECT_EQ(w->img_offset, 3u * BlockBytes(16));
  EXPECT_EQ(w->img_offset_hi, 0u);
  EXPECT_EQ(w->page_mode, 1u);
  EXPECT_EQ((std::array<uint32_t, 5>{w->flag_a, w->flag_b, w->flag_c, w->flag_d, w->flag_e}),
            (std::array<uint32_t, 5>{0, 1, 1, 1, 0}));
  m_Alg->DestroyPseudoImagePageInfo(w);
  m_Alg->DestroyPseudoImagePageInfo(nullptr);
}

}  // namespace
