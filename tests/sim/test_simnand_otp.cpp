// The OTP area of SimNand, driven cycle by cycle as the board drives it: the array operation mode
// set and read back through the features, page read and program on the OTP pages, program-once,
// the lock, and what takes a die back to the main array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bus/Clock.h"
#include "sim/nand/SimNand.h"

namespace {

using sim::READ_FORM_E;
using sim::SimNand;
using sim::SimNandConfig;

constexpr uint8_t kModeMain = 0x00;
constexpr uint8_t kModeOtp = 0x01;
constexpr uint8_t kModeProtect = 0x03;
constexpr uint32_t kOtpPages = 6;

// Turns whole operations into the command, address and data cycles of the bus. It keeps references
// to the device, so the SimNand must outlive it. Each call ends with the device ready, except
// GetFeature, which waits by moving the clock instead of polling.
class OtpDriver {
 public:
  explicit OtpDriver(SimNand& nand) : m_Nand(nand), m_Cfg(nand.Config()) {
    // Only die 0 is enabled, so on the two-die geometry every cycle goes to it; this is why the
    // tests ask for OtpMode(0).
    for (uint32_t d = 0; d < nand.DieCount(); ++d) nand.ChipEnable(d, d == 0);
  }

  void SetMode(uint8_t mode) {
    m_Nand.CommandCycle(0xEF);
    m_Nand.AddressCycle(0x90);
    m_Nand.DataIn(mode);
    // The feature takes four parameters: the mode first, then three zeros.
    for (int i = 0; i < 3; ++i) m_Nand.DataIn(0);
    // The fail bit keeps telling about the last program or erase.
    WaitReady();
  }
  // Must not wait through WaitReady: its 0x70 would put the status on the bus, and the four reads
  // would return that instead of the parameters.
  std::vector<uint16_t> GetFeature() {
    m_Nand.CommandCycle(0xEE);
    m_Nand.AddressCycle(0x90);
    EXPECT_FALSE(m_Nand.Ready());
    plat::VClock::AdvanceNs(m_Cfg.m_Timings.m_FeatureNs);  // tFEAT, then the parameters
    std::vector<uint16_t> p(4);
    for (uint16_t& w : p) w = m_Nand.DataOut();
    return p;
  }
  // The column is always 0. The row goes out low byte first: with two row cycles, row 0x0102 is
  // sent as 0x02, then 0x01.
  void Address(uint32_t row) {
    for (uint32_t i = 0; i < m_Cfg.m_ColumnCycles; ++i) m_Nand.AddressCycle(0);
    for (uint32_t i = 0; i < m_Cfg.m_RowCycles; ++i)
      m_Nand.AddressCycle(static_cast<uint8_t>(row >> (8 * i)));
  }
  // Polls status bit 0x40, moving the virtual clock 1000 ns per try, so it gives up after 10 ms of
  // simulated time. The 0 returned then has the fail bit clear, so it is ADD_FAILURE that fails
  // the test. The device is left in status output.
  uint16_t WaitReady() {
    m_Nand.CommandCycle(0x70);
    for (int i = 0; i < 10'000; ++i) {
      const uint16_t status = m_Nand.DataOut();
      if (status & 0x40) return status;
      plat::VClock::AdvanceNs(1000);
    }
    ADD_FAILURE() << "device stays busy";
    return 0;
  }
  // Returns the status after the array operation; bit 0x01 set means the program failed.
  uint16_t Program(uint32_t row, const std::vector<uint16_t>& words) {
    m_Nand.CommandCycle(0x80);
    Address(row);
    for (uint16_t w : words) m_Nand.DataIn(w);
    m_Nand.CommandCycle(0x10);
    return WaitReady();
  }
  std::vector<uint16_t> Read(uint32_t row, uint32_t n) {
    m_Nand.CommandCycle(0x00);
    Address(row);
    // In the one-command form the read starts after the last address cycle, so no 0x30 is sent.
    if (m_Cfg.m_ReadForm == READ_FORM_E::TWO_COMMAND) m_Nand.CommandCycle(0x30);
    WaitReady();
    // WaitReady left the status on the bus; this 0x00 without an address switches the output back
    // to the page data.
    m_Nand.CommandCycle(0x00);
    std::vector<uint16_t> out(n);
    for (uint16_t& w : out) w = m_Nand.DataOut();
    return out;
  }
  uint16_t Erase(uint32_t block) {
    m_Nand.CommandCycle(0x60);
    // An erase takes row cycles only, here the row of the block's first page.
    const uint32_t row = block * m_Cfg.m_PagesPerBlock;
    for (uint32_t i = 0; i < m_Cfg.m_RowCycles; ++i)
      m_Nand.AddressCycle(static_cast<uint8_t>(row >> (8 * i)));
    m_Nand.CommandCycle(0xD0);
    return WaitReady();
  }

 private:
  SimNand& m_Nand;
  const SimNandConfig& m_Cfg;
};

struct OtpGeometry {
  const char* m_Name;
  uint32_t m_Width;
  uint32_t m_Dies;
  READ_FORM_E m_Form;
};

const OtpGeometry kOtpGeometries[] = {
    {"x16_two_command", 16, 1, READ_FORM_E::TWO_COMMAND},
    {"x8_one_command", 8, 1, READ_FORM_E::ONE_COMMAND},
    {"x16_two_dies", 16, 2, READ_FORM_E::TWO_COMMAND},
};

class SimNandOtp : public ::testing::TestWithParam<OtpGeometry> {
 protected:
  SimNandConfig Config(uint32_t otpPages = kOtpPages) const {
    SimNandConfig c = SimNandConfig::Small(GetParam().m_Width, GetParam().m_Dies, GetParam().m_Form);
    c.m_OtpPages = otpPages;
    return c;
  }
  uint16_t Mask() const { return GetParam().m_Width == 8 ? 0x00FF : 0xFFFF; }
  // On an 8-bit device the upper half of the bus reads as ones: 0x1234 comes back as 0xFF34. On a
  // 16-bit device the word is unchanged.
  uint16_t OnBus(uint16_t w) const {
    return GetParam().m_Width == 8 ? static_cast<uint16_t>(0xFF00 | (w & 0xFF)) : w;
  }
  // With seed 0x1234 the second word is 0x417B, or 0x7B on an 8-bit device. The step is odd, so
  // all 72 words differ at either width, and a shifted or repeated column would show.
  std::vector<uint16_t> Pattern(uint16_t seed) const {
    std::vector<uint16_t> words(72);
    for (uint32_t k = 0; k < words.size(); ++k)
      words[k] = static_cast<uint16_t>((seed + k * 0x2F47) & Mask());
    return words;
  }
  std::vector<uint16_t> OnBus(const std::vector<uint16_t>& words) const {
    std::vector<uint16_t> out;
    for (uint16_t w : words) out.push_back(OnBus(w));
    return out;
  }
  // The byte order of OtpPageBytes: a 16-bit word gives its high byte first, 0x1234 as 0x12, 0x34;
  // an 8-bit device gives one byte per word.
  std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) const {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
      if (GetParam().m_Width == 16) out.push_back(static_cast<uint8_t>(w >> 8));
      out.push_back(static_cast<uint8_t>(w));
    }
    return out;
  }
  std::vector<uint16_t> Erased() const { return std::vector<uint16_t>(72, 0xFFFF); }
};

TEST_P(SimNandOtp, OtpModeReachesTheOtpPagesAndLeavesTheArrayAlone) {
  SimNand nand(Config());
  OtpDriver drv(nand);
  EXPECT_EQ(drv.GetFeature()[0], OnBus(kModeMain));

  drv.SetMode(kModeOtp);
  EXPECT_EQ(nand.OtpMode(0), kModeOtp);
  EXPECT_EQ(drv.GetFeature(), OnBus(std::vector<uint16_t>{kModeOtp, 0, 0, 0}));
  const std::vector<uint16_t> data = Pattern(0x1234);
  EXPECT_EQ(drv.Program(2, data) & 0x01, 0);
  EXPECT_EQ(drv.Read(2, 72), OnBus(data));
  EXPECT_EQ(drv.Read(3, 72), Erased());

  drv.SetMode(kModeMain);
  EXPECT_EQ(nand.OtpMode(0), kModeMain);
  // Row 2 of the main array is block 0 page 2: still erased; the OTP page keeps its data.
  EXPECT_EQ(drv.Read(2, 72), Erased());
  EXPECT_FALSE(nand.PageEverProgrammed(0, 2));
  EXPECT_EQ(nand.OtpPageBytes(2), Bytes(data));
  EXPECT_EQ(nand.OtpPageProgramCount(2), 1u);
  const sim::SimNandStats st = nand.Stats();
  EXPECT_EQ(st.m_OtpPagePrograms, 1u);
  // The reads of pages 2 and 3 in OTP mode; the later read of row 2 went to the main array.
  EXPECT_EQ(st.m_OtpPageReads, 2u);
  EXPECT_EQ(st.m_PagePrograms, 0u);
  EXPECT_EQ(st.m_FeatureSets, 2u);
  // The dump holds the main array only.
  EXPECT_EQ(nand.Dump(), std::vector<uint8_t>(nand.Config().DeviceBytes(), 0xFF));
}

TEST_P(SimNandOtp, EveryOtpPageTakesOneProgramOnly) {
  SimNand nand(Config());
  OtpDriver drv(nand);
  drv.SetMode(kModeOtp);
  std::vector<uint16_t> first = Erased();
  first[5] = static_cast<uint16_t>(0xF0F0 & Mask());
  ASSERT_EQ(drv.Program(4, first) & 0x01, 0);

  // A second program fails even where it would only clear more bits, and changes nothing.
  std::vector<uint16_t> second = first;
  // Word 6 goes from all ones to zero and the rest stays equal, so no bit would have to go from 0
  // to 1.
  second[6] = 0;
  EXPECT_EQ(drv.Program(4, second) & 0x01, 0x01);
  EXPECT_EQ(drv.Read(4, 72), OnBus(first));
  EXPECT_EQ(nand.Stats().m_OtpRefused, 1u);
  // An all-ones program still uses the page up.
  EXPECT_EQ(drv.Program(1, Erased()) & 0x01, 0);
  EXPECT_EQ(drv.Program(1, Pattern(3)) & 0x01, 0x01);
  EXPECT_EQ(drv.Read(1, 72), Erased());
  // A page beyond the area reads all ones and cannot be programmed; erase is refused.
  EXPECT_EQ(drv.Program(kOtpPages, Pattern(5)) & 0x01, 0x01);
  EXPECT_EQ(drv.Read(kOtpPages, 72), Erased());
  EXPECT_EQ(drv.Erase(0) & 0x01, 0x01);
  EXPECT_EQ(drv.Read(4, 72), OnBus(first));
  // The second programs of pages 4 and 1, the program beyond the area and the erase.
  EXPECT_EQ(nand.Stats().m_OtpRefused, 4u);
}

TEST_P(SimNandOtp, LockedAreaRefusesEveryProgram) {
  SimNand nand(Config());
  OtpDriver drv(nand);
  drv.SetMode(kModeProtect);
  // In protect mode a program of page 0 sets the lock, even with all-ones data. The rest of the
  // test depends on it, hence the ASSERT.
  ASSERT_EQ(drv.Program(0, Erased()) & 0x01, 0);
  EXPECT_TRUE(nand.OtpLocked());
  drv.SetMode(kModeOtp);
  EXPECT_EQ(drv.Program(3, Pattern(9)) & 0x01, 0x01);
  // A refused program does not count as the page's one program.
  EXPECT_EQ(nand.OtpPageProgramCount(3), 0u);
  EXPECT_EQ(drv.Read(3, 72), Erased());
  // The main array is not locked.
  drv.SetMode(kModeMain);
  EXPECT_EQ(drv.Program(3, Pattern(9)) & 0x01, 0);
  EXPECT_TRUE(nand.PageProgrammed(0, 3));
}

TEST_P(SimNandOtp, ResetAndPowerLossReturnToTheMainArray) {
  SimNand nand(Config());
  OtpDriver drv(nand);
  drv.SetMode(kModeOtp);
  nand.CommandCycle(0xFF);
  drv.WaitReady();
  EXPECT_EQ(nand.OtpMode(0), kModeMain);
  // The same row 1 now lands in the main array, which shows that the reset changed where programs
  // go and not just the reported mode.
  EXPECT_EQ(drv.Program(1, Pattern(7)) & 0x01, 0);
  EXPECT_TRUE(nand.PageProgrammed(0, 1));

  // The reset already went back to the main array, so OTP mode is set again to give the power
  // cycle something to undo.
  drv.SetMode(kModeOtp);
  nand.SetPowered(false);
  nand.SetPowered(true);
  EXPECT_EQ(nand.OtpMode(0), kModeMain);
}

TEST_P(SimNandOtp, DeviceWithoutOtpAreaIgnoresTheMode) {
  SimNand nand(Config(0));
  OtpDriver drv(nand);
  drv.SetMode(kModeOtp);
  EXPECT_EQ(nand.OtpMode(0), kModeMain);
  // With the mode ignored, the program goes to row 2 of the main array.
  EXPECT_EQ(drv.Program(2, Pattern(1)) & 0x01, 0);
  EXPECT_TRUE(nand.PageProgrammed(0, 2));
  EXPECT_THROW(nand.OtpPageBytes(0), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Geometries, SimNandOtp, ::testing::ValuesIn(kOtpGeometries),
                         [](const auto& info) { return std::string(info.param.m_Name); });

TEST(SimNandOtpContent, FactoryContentCountsAsTheOneProgram) {
  SimNandConfig c = SimNandConfig::Small(16);
  c.m_OtpPages = 2;
  SimNand nand(c);
  std::vector<uint8_t> bytes(c.PageBytes(), 0xFF);
  bytes[0] = 0x12;
  bytes[1] = 0x34;
  nand.SetOtpPageBytes(1, bytes);
  EXPECT_EQ(nand.OtpPageBytes(1), bytes);
  EXPECT_EQ(nand.OtpPageProgramCount(1), 1u);
  // All-ones content set this way leaves the count at 0, unlike an all-ones program over the bus,
  // which uses the page up.
  nand.SetOtpPageBytes(1, std::vector<uint8_t>(c.PageBytes(), 0xFF));
  EXPECT_EQ(nand.OtpPageProgramCount(1), 0u);
  EXPECT_THROW(nand.SetOtpPageBytes(2, bytes), std::invalid_argument);
  c.m_OtpPages = 70000;  // two row cycles address 65,536 pages
  EXPECT_NE(c.Check(), "");
}

}  // namespace
