// The OTP areas: a test device description with an OTP table, simulated devices with an OTP area,
// and an image that carries the OTP data behind its blocks. Program, verify, read and blank check
// of the areas after their main passes, what the devices refuse (a second program, a locked
// area), what is reported per socket, and that nothing of it runs without an OTP table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNandFixture.h"

namespace {

using stdnand_test::Raised;
using stdnand_test::StdNandSimTest;

constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 4;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kOtpPages = 16;  // the devices' OTP area
constexpr uint32_t kSectorA = 100;  // the host's sectors of the two areas
constexpr uint32_t kSectorB = 101;
constexpr uint32_t kSectorC = 102;
constexpr uint8_t kCmdSetFeatures = 0xEF;

using PATH_E = stdnand_test::PASS_PATH_E;
using stdnand_test::Streaming;
constexpr auto PathName = stdnand_test::PassPathName;

sim::SimBoardConfig BoardFor(PATH_E p) {
  if (p == PATH_E::STD) return stdnand_test::PlainFpgaBoard();
  if (Streaming(p)) return stdnand_test::StreamingBoard();
  return sim::SimBoardConfig{};
}

uint32_t PageBytes(uint32_t width) {
  return (kMain + kSpare) * width / 8;
}
uint32_t BlockBytes(uint32_t width) {
  return kPages * PageBytes(width);
}

// Area A: OTP pages 2..4 from the image's end of blocks on; area B: OTP pages 8..9 right behind
// it, its second page all 0xFF (nothing to program); area C: OTP page 12, its data beyond the
// image's end (nothing to program either).
NAND_OTP_Info OtpTable(uint32_t width) {
  NAND_OTP_Info t = {};
  t.area_count = 3;
  const uint32_t base = kImageBlocks * BlockBytes(width);
  t.area[0] = NAND_OTP_Area{kSectorA, {2, 3, base}};
  t.area[1] = NAND_OTP_Area{kSectorB, {8, 2, base + 3 * PageBytes(width)}};
  t.area[2] = NAND_OTP_Area{kSectorC, {12, 1, base + 8 * PageBytes(width)}};
  return t;
}

// The image: kImageBlocks blocks, then the five OTP pages; every byte pattern different.
std::vector<uint8_t> MakeImage(uint32_t width) {
  const uint32_t pb = PageBytes(width);
  std::vector<uint8_t> img(kImageBlocks * BlockBytes(width) + 5 * pb);
  for (size_t k = 0; k < img.size(); ++k) img[k] = static_cast<uint8_t>(k * 13 + (k >> 7) + 1);
  // No bad-block mark in the spare area of the blocks' pages.
  for (size_t p = 0; p < kImageBlocks * kPages; ++p) {
    for (uint32_t j = 0; j < 8; ++j) img[p * pb + kMain * width / 8 + j] = 0xFF;
  }
  // Area B's second page holds nothing.
  std::fill(img.end() - pb, img.end(), uint8_t{0xFF});
  return img;
}

std::vector<uint8_t> OtpImagePage(const std::vector<uint8_t>& img, uint32_t width, uint32_t index) {
  const size_t at = kImageBlocks * BlockBytes(width) + static_cast<size_t>(index) * PageBytes(width);
  return std::vector<uint8_t>(img.begin() + static_cast<long>(at),
                              img.begin() + static_cast<long>(at + PageBytes(width)));
}

// The device pages of the five image OTP pages: area A pages 2, 3, 4, area B pages 8, 9.
constexpr uint32_t kDevicePage[5] = {2, 3, 4, 8, 9};
constexpr uint32_t kSectorOf[5] = {kSectorA, kSectorA, kSectorA, kSectorB, kSectorB};

class OtpTest : public StdNandSimTest {
 protected:
  explicit OtpTest(PATH_E path = PATH_E::SM) : StdNandSimTest(BoardFor(path)), m_Path(path) {}

  // Devices with an OTP area, the algorithm from a description with (or without) the table,
  // the image, power-up.
  void StartJob(uint32_t width, bool withOtp,
                const std::vector<std::pair<std::string, uint32_t>>& settings = {}) {
    m_Width = width;
    sim::SimNandConfig c = sim::SimNandConfig::Small(width);
    c.m_OtpPages = kOtpPages;
    Populate(c);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    TestDeviceDescription d =
        TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, static_cast<uint8_t>(width));
    d.m_Params.img_blocks = kImageBlocks;
    if (withOtp) d.SetOtp(OtpTable(width));
    m_Image = MakeImage(width);
    m_Host.SetImage(m_Image);
    m_Host.SetWindowPageMode(Streaming(m_Path) ? 4 : 0);
    Start(d);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    m_Host.ClearFailReports();
  }

  std::vector<ImagePageInfo> Windows(uint32_t perWindow) {
    return HostWindows(BlockBytes(m_Width), perWindow, m_Path == PATH_E::HS_DATALESS);
  }
  uint32_t Program(uint32_t perWindow = 0) { return EachWindow(&StdNand::Program, Windows(perWindow)); }
  uint32_t Verify(uint32_t perWindow = 0) { return EachWindow(&StdNand::Verify, Windows(perWindow)); }
  std::vector<uint8_t> ReadSocket(uint32_t dut, uint32_t* result) {
    return ReadSocketAlone(dut, m_Image.size(), BlockBytes(m_Width), result);
  }
  // DUT dut holds the image's OTP pages that carry data, and nothing else in its OTP area.
  void ExpectOtpProgrammed(uint32_t dut) {
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(Nand(dut).OtpPageBytes(kDevicePage[i]), OtpImagePage(m_Image, m_Width, i))
          << "DUT " << dut << " OTP page " << kDevicePage[i];
    }
    uint32_t programmed = 0;
    for (uint32_t p = 0; p < kOtpPages; ++p) programmed += Nand(dut).OtpPageProgramCount(p);
    EXPECT_EQ(programmed, 4u) << "DUT " << dut;  // area B's blank page is left alone
  }
  uint32_t SettleDelays(uint32_t callsBefore) const { return m_Host.DelayCalls() - callsBefore; }

  PATH_E m_Path;
  uint32_t m_Width = 16;
  std::vector<uint8_t> m_Image;
};

struct RoundTrip {
  PATH_E path;
  uint32_t width;
  uint32_t perWindow;
};

class OtpRoundTrip : public OtpTest, public ::testing::WithParamInterface<RoundTrip> {
 protected:
  OtpRoundTrip() : OtpTest(GetParam().path) {}
};

TEST_P(OtpRoundTrip, ProgramVerifyReadAndBlankCheckOfTheAreas) {
  const RoundTrip& c = GetParam();
  StartJob(c.width, true);
  // Blank devices pass the blank check, which reads the pages the image programs.
  uint32_t delays = m_Host.DelayCalls();
  EXPECT_EQ(m_Alg->BlankCheck(), 0u);
  EXPECT_EQ(SettleDelays(delays), 1u);
  EXPECT_EQ(m_Host.LastDelay(), 50000u);

  // However the host splits the image, every OTP page is programmed once.
  EXPECT_EQ(Program(c.perWindow), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  for (uint32_t dut = 0; dut < 4; ++dut) {
    ExpectOtpProgrammed(dut);
    EXPECT_EQ(Nand(dut).OtpMode(0), 0u) << "DUT " << dut;  // left in the main array
    EXPECT_EQ(Nand(dut).PageBytes(kImageBlocks - 1, kPages - 1),
              std::vector<uint8_t>(
                  m_Image.begin() + static_cast<long>((kImageBlocks * kPages - 1) * PageBytes(c.width)),
                  m_Image.begin() + static_cast<long>(kImageBlocks * BlockBytes(c.width))));
  }

  if (Streaming(c.path)) {
    EXPECT_GT(m_Board.Stats().m_StreamLoads, 0u);
  }
  delays = m_Host.DelayCalls();
  EXPECT_EQ(Verify(c.perWindow), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_EQ(SettleDelays(delays), 1u);
  EXPECT_EQ(m_Host.LastDelay(), 50000u);

  // A read gives the whole image back, the OTP pages at their image offsets.
  uint32_t result = 1;
  EXPECT_TRUE(ReadSocket(2, &result) == m_Image);
  EXPECT_EQ(result, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpRoundTrip,
                         ::testing::Values(RoundTrip{PATH_E::SM, 16, 0}, RoundTrip{PATH_E::SM, 16, 4},
                                           RoundTrip{PATH_E::STD, 8, 0}, RoundTrip{PATH_E::STD, 16, 5},
                                           RoundTrip{PATH_E::HS, 16, 4},
                                           RoundTrip{PATH_E::HS_DATALESS, 16, 0},
                                           RoundTrip{PATH_E::HS_DATALESS, 8, 5}),
                         [](const auto& info) {
                           return std::string(PathName(info.param.path)) + "_x" +
                                  std::to_string(info.param.width) + "_win" +
                                  std::to_string(info.param.perWindow);
                         });

// ---- What the devices refuse, and what is reported ----

struct RefusalCase {
  const char* name;
  uint32_t dut;  // the socket's device that refuses (4: every one)
  bool lock;     // its OTP area is locked; else its first page is already programmed
  uint32_t result;
};

const RefusalCase kRefusals[] = {
    {"LockedOneSocket", 1, true, 0},
    {"AlreadyProgrammedOneSocket", 3, false, 0},
    {"LockedEverySocket", 4, true, StdNand::ALG_RES_PROGRAM_FAIL},
};

class OtpRefusal : public OtpTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OtpRefusal, TheDeviceRefusesTheProgramAndTheSocketFails) {
  const RefusalCase& c = GetParam();
  StartJob(16, true);
  std::vector<uint8_t> factory(PageBytes(16), 0xFF);
  factory[0] = 0x00;  // the page came programmed
  for (uint32_t d = 0; d < 4; ++d) {
    if (c.dut != 4 && d != c.dut) continue;
    if (c.lock) {
      Nand(d).LockOtp();
    } else {
      Nand(d).SetOtpPageBytes(kDevicePage[0], factory);
    }
  }
  EXPECT_EQ(Program(), c.result);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].dut_mask, c.dut == 4 ? 0xFu : 1u << c.dut);
  EXPECT_EQ(reports[0].address, kSectorA << 12 | kDevicePage[0]);
  for (uint32_t d = 0; d < 4; ++d) {
    if (c.dut == 4 || d == c.dut) {
      EXPECT_EQ(Nand(d).OtpPageProgramCount(kDevicePage[1]), 0u) << "DUT " << d;
    } else {
      ExpectOtpProgrammed(d);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtpTest, SecondProgramOfTheSameDevicesFailsEverySocket) {
  StartJob(16, true);
  ASSERT_EQ(Program(), 0u);
  m_Host.ClearFailReports();
  // The main array takes the same data again; the OTP pages do not.
  EXPECT_EQ(Program(), StdNand::ALG_RES_PROGRAM_FAIL);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dut_mask, 0xFu);
  EXPECT_EQ(reports[0].address, kSectorA << 12 | kDevicePage[0]);
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Nand(d).OtpPageProgramCount(kDevicePage[0]), 1u);
}

TEST_F(OtpTest, VerifyFindsTheSocketWhoseOtpPageDiffers) {
  StartJob(16, true);
  // DUT 0 comes with area B's first page written otherwise; the program of that page fails there.
  std::vector<uint8_t> other = OtpImagePage(m_Image, 16, 3);
  other[10] ^= 0x10;
  Nand(0).SetOtpPageBytes(kDevicePage[3], other);
  ASSERT_EQ(Program(), 0u);
  ASSERT_EQ(m_Host.FailReports().size(), 1u);
  // The failed socket is out; brought back, the verify finds its page different.
  m_Host.ResetSockets();
  m_Host.ClearFailReports();
  EXPECT_EQ(Verify(), 0u);
  const auto reports = m_Host.FailReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(reports[0].dut_mask, 0x1u);
  EXPECT_EQ(reports[0].address, kSectorB << 12 | kDevicePage[3]);
}

TEST_F(OtpTest, DeselectedAreaIsLeftAlone) {
  StartJob(16, true);
  m_Host.PresetSectorSel(sim::SimHost::SECT_SEL_PROGRAM, kSectorA, false);
  ASSERT_EQ(Program(), 0u);
  for (uint32_t d = 0; d < 4; ++d) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Nand(d).OtpPageProgramCount(kDevicePage[i]), 0u);
    EXPECT_EQ(Nand(d).OtpPageBytes(kDevicePage[3]), OtpImagePage(m_Image, 16, 3));
  }
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
}

// ---- Blank check ----

struct BlankCase {
  const char* name;
  uint32_t devicePage;  // the page DUT 2 holds data in
  bool force;           // "Force OTP Blank Check"
  bool fails;
};

const BlankCase kBlanks[] = {
    {"PageTheImageProgramsFails", 3, false, true},
    {"PageTheImageLeavesIsNotChecked", 9, false, false},
    {"ForcedChecksEveryPage", 9, true, true},
    {"PageBeyondTheImageIsNotChecked", 12, false, false},
    {"ForcedChecksPagesBeyondTheImageToo", 12, true, true},
};

class OtpBlank : public OtpTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(OtpBlank, NonBlankPageFailsWhereItIsChecked) {
  const BlankCase& c = GetParam();
  StartJob(16, true, {{"Force OTP Blank Check", c.force ? 1u : 0u}});
  std::vector<uint8_t> bytes(PageBytes(16), 0xFF);
  bytes[7] = 0x7F;
  Nand(2).SetOtpPageBytes(c.devicePage, bytes);
  EXPECT_EQ(m_Alg->BlankCheck(), 0u);  // one socket fails, the others go on
  const auto reports = m_Host.FailReports();
  if (!c.fails) {
    EXPECT_TRUE(reports.empty());
    return;
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::BLANK_CHECK);
  EXPECT_EQ(reports[0].dut_mask, 0x4u);
  const uint32_t sector = c.devicePage >= 12 ? kSectorC : c.devicePage >= 8 ? kSectorB : kSectorA;
  EXPECT_EQ(reports[0].address, sector << 12 | c.devicePage);
  EXPECT_EQ(reports[0].data, 0xFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpBlank, ::testing::ValuesIn(kBlanks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Without an OTP table ----

TEST_F(OtpTest, NothingOfItRunsWithoutAnOtpTable) {
  // This build's description has no OTP table; the small description derived from it neither.
  QVAlgorithm* build = BuildDeviceAlgorithm();
  ASSERT_NE(build, nullptr);
  auto* buildAlg = dynamic_cast<StdNand*>(build);
  ASSERT_NE(buildAlg, nullptr);
  EXPECT_EQ(buildAlg->m_OtpInfo_p, nullptr);
  QVAlgorithm::AlgorithmDestruct(build);

  StartJob(16, false);
  ASSERT_EQ(m_Alg->m_OtpInfo_p, nullptr);
  const uint32_t delays = m_Host.DelayCalls();
  EXPECT_EQ(m_Alg->BlankCheck(), 0u);
  EXPECT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  uint32_t result = 1;
  ReadSocket(0, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  EXPECT_EQ(m_Host.DelayCalls(), delays);
  for (uint32_t d = 0; d < 4; ++d) {
    const sim::SimNandStats st = Nand(d).Stats();
    EXPECT_EQ(st.m_Commands[kCmdSetFeatures], 0u) << "DUT " << d;
    EXPECT_EQ(st.m_OtpPagePrograms + st.m_OtpPageReads, 0u) << "DUT " << d;
  }
  // And the operations themselves answer pass without touching anything.
  ImagePageInfo w = m_Host.ImageWindow(BlockBytes(16));
  EXPECT_EQ(m_Alg->ProgramOTP(w), 0u);
  EXPECT_EQ(m_Alg->BlankCheckOTP(), 0u);
}

TEST_F(OtpTest, TableThatCannotBeRightRaisesBeforeAnyOtpCycle) {
  StartJob(16, true);
  m_Desc.m_Otp.area[1].word[1] = 0;  // an empty area
  const sim::HostError e = Raised([&] { Program(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_EQ(e.text, "Invalid OTP area description");
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(Nand(d).Stats().m_Commands[kCmdSetFeatures], 0u);
}

}  // namespace
