// The ID check on simulated devices: every socket's identification words, extra IDs, several
// dies, and the repeated check of the power-up with its alternating data-line pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "StdNandFixture.h"
#include "platform/bus/Bus.h"

namespace {

using stdnand_test::SmallDescription;
using Report = sim::SimHost::FailReport;
using AT = AlgorithmTypes;

constexpr uint16_t kId1 = 0x0001;
constexpr uint16_t kId2 = 0x00B1;

bool Logged(const sim::SimHost& host, const std::string& line) {
  const std::vector<std::string> log = host.EventLog();
  return std::find(log.begin(), log.end(), line) != log.end();
}

class StdNandIdTest : public stdnand_test::StdNandSimTest {};

// ---- IDCheck ----

struct IdCase {
  const char* name;
  uint8_t width;
  std::array<std::vector<uint16_t>, 4> ids;  // per DUT; empty: the device's own words
  std::vector<uint16_t> extra;               // settings "extra ID: %dth ID value"
  uint32_t result;
  std::vector<Report> reports;
};

class StdNandIdCheckTest : public StdNandIdTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(StdNandIdCheckTest, ReportsEachWrongSocketOnce) {
  const IdCase& c = GetParam();
  if (!c.extra.empty()) {
    m_Host.SetValue("extra ID: check extra IDs", static_cast<uint32_t>(c.extra.size()));
    for (size_t j = 0; j < c.extra.size(); ++j)
      m_Host.SetValue("extra ID: " + std::to_string(j + 1) + "th ID value", c.extra[j]);
  }
  StdNand& a = Start(SmallDescription(c.width));
  for (uint32_t i = 0; i < 4; ++i) {
    std::vector<uint16_t> words = c.ids[i];
    if (words.empty()) words = {kId1, kId2};
    if (words.size() == 2) words.insert(words.end(), c.extra.begin(), c.extra.end());
    Nand(i).SetIdWords(0, words);
  }

  EXPECT_EQ(a.IDCheck(), c.result);
  EXPECT_EQ(m_Host.FailReports(), c.reports);
  uint8_t failed = 0;
  for (const Report& r : c.reports) failed = static_cast<uint8_t>(failed | r.dut_mask);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m_Host.SocketFailed(4 - i), (failed & (1u << i)) != 0) << i;
  EXPECT_NE(m_Rt.DebugText().find("StdNand::IDCheck()\n"), std::string::npos);
}

const std::vector<uint16_t> kDefault;

INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandIdCheckTest,
    ::testing::Values(IdCase{"AllMatch", 16, {}, {}, 1, {}},
                      IdCase{"FirstWordDiffers",
                             16,
                             {{kDefault, kDefault, {0x0002, kId2}, kDefault}},
                             {},
                             1,
                             {{AT::ID_CHECK, 0x4, 0, kId1}}},
                      IdCase{"OnlySecondWordDiffers",
                             16,
                             {{{kId1, 0x00B5}, kDefault, kDefault, kDefault}},
                             {},
                             1,
                             {{AT::ID_CHECK, 0x1, 0, kId2}}},
                      IdCase{"TwoSocketsDiffer",
                             16,
                             {{kDefault, {0x00EC, kId2}, kDefault, {kId1, 0x00DA}}},
                             {},
                             1,
                             {{AT::ID_CHECK, 0x2, 0, kId1}, {AT::ID_CHECK, 0x8, 0, kId2}}},
                      IdCase{"AllWrong",
                             16,
                             {{{0x00EC, kId2}, {0x00EC, kId2}, {0x00EC, kId2}, {0x00EC, kId2}}},
                             {},
                             0,
                             {{AT::ID_CHECK, 0xF, 0, kId1}}},
                      IdCase{"SecondExtraIdDiffers",
                             16,
                             {{kDefault, kDefault, kDefault, {kId1, kId2, 0x0010, 0x0021}}},
                             {0x0010, 0x0020},
                             1,
                             {{AT::ID_CHECK, 0x8, 0xED01, 0x0020}}},
                      IdCase{"FirstExtraIdDiffers",
                             16,
                             {{{kId1, kId2, 0x0011, 0x0020}, kDefault, kDefault, kDefault}},
                             {0x0010, 0x0020},
                             1,
                             {{AT::ID_CHECK, 0x1, 0xED00, 0x0010}}},
                      // x8: the bus's upper half is not compared.
                      IdCase{"ByteWideMatch", 8, {}, {}, 1, {}},
                      IdCase{"ByteWideLowByteDiffers",
                             8,
                             {{kDefault, {kId1, 0x00B3}, kDefault, kDefault}},
                             {},
                             1,
                             {{AT::ID_CHECK, 0x2, 0, kId2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// On two dies each die is checked with its own second word.
TEST_F(StdNandIdTest, EachDieAnswersItsOwnSecondWord) {
  TestDeviceDescription d = SmallDescription();
  d.SetDies({{0xB1, 8, 0, 7, {}}, {0xB2, 9, 8, 15, {}}});
  Populate(sim::SimNandConfig::Small(16, 2));
  StdNand& a = Start(d);
  EXPECT_EQ(a.IDCheck(), 1u);
  EXPECT_TRUE(m_Host.FailReports().empty());

  Nand(1).SetIdWords(1, {kId1, 0x00B1});  // die 1 of DUT 1 answers die 0's word
  m_Host.ResetSockets();
  EXPECT_EQ(a.IDCheck(), 1u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ID_CHECK, 0x2, 0, 0x00B2}}));
  EXPECT_EQ(a.GetDevParms()->id2, 0x00B1);  // die 0 is selected again
}

// ---- IDCheckLoop ----

struct LoopCase {
  const char* name;
  uint8_t wrong;  // DUTs whose first word differs
  uint32_t result;
  const char* line;  // failure line, or null
};

class StdNandIdLoopTest : public StdNandIdTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(StdNandIdLoopTest, WrongSocketsReportedOnce) {
  const LoopCase& c = GetParam();
  StdNand& a = Start(SmallDescription());
  for (uint32_t i = 0; i < 4; ++i) {
    if (c.wrong & (1u << i)) Nand(i).SetIdWords(0, {0x0098, kId2});
  }
  EXPECT_EQ(a.IDCheckLoop(256), c.result);
  EXPECT_TRUE(Logged(m_Host, "StdNand::IDCheckLoop: count = 256"));
  if (c.wrong == 0) {
    EXPECT_TRUE(m_Host.FailReports().empty());
  } else {
    EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ID_CHECK, c.wrong, 0, kId1}}));
    EXPECT_TRUE(Logged(m_Host, c.line));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandIdLoopTest,
    ::testing::Values(LoopCase{"AllMatch", 0, 1, nullptr},
                      LoopCase{"Socket2", 0x4, 1, "StdNand::IDCheckLoop(): failed on socket(s): 2, "},
                      LoopCase{"Sockets1And4", 0x9, 1, "StdNand::IDCheckLoop(): failed on socket(s): 1, 4, "},
                      LoopCase{"AllWrong", 0xF, 0,
                               "StdNand::IDCheckLoop(): failed on socket(s): 1, 2, 3, 4, "}),
    [](const auto& info) { return std::string(info.param.name); });

// A device reset after every pass leaves the compare mask at the status bits; the next compare
// must still look at the whole word. Die 1 of DUT 1 differs from the first word in bit 1 only.
TEST_F(StdNandIdTest, LoopComparesWholeWordAfterEveryReset) {
  TestDeviceDescription d = SmallDescription();
  d.SetDies({{0xB1, 8, 0, 7, {}}, {0xB2, 9, 8, 15, {}}});
  d.m_Parms.flags_b |= 0x02;  // reset after every pass
  Populate(sim::SimNandConfig::Small(16, 2));
  StdNand& a = Start(d);
  Nand(1).SetIdWords(1, {0x0003, 0x00B2});
  EXPECT_EQ(a.IDCheckLoop(2), 1u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ID_CHECK, 0x2, 0, kId1}}));
}

// Records the values the gang port puts on the data lines (gang writes while the I/O control's
// data-pin bit is set), forwarding every access to the board.
class DataPinRecorder : public plat::Bus {
 public:
  explicit DataPinRecorder(sim::SimBoard& board) : m_Board(board) {}
  uint8_t Read8(plat::BusAddr a) override { return m_Board.Read8(a); }
  uint16_t Read16(plat::BusAddr a) override { return m_Board.Read16(a); }
  uint32_t Read32(plat::BusAddr a) override { return m_Board.Read32(a); }
  void Write8(plat::BusAddr a, uint8_t v) override { m_Board.Write8(a, v); }
  void Write16(plat::BusAddr a, uint16_t v) override {
    if (a == sim::SimBoard::kFpgaBase + sim::SimBoard::REG_GANG_PORT && m_DataPins) m_Driven.push_back(v);
    m_Board.Write16(a, v);
  }
  void Write32(plat::BusAddr a, uint32_t v) override {
    if (a == sim::SimBoard::kFpgaBase + sim::SimBoard::REG_IO_CTRL) m_DataPins = (v & 0x40) != 0;
    m_Board.Write32(a, v);
  }
  void ReadBlock(plat::BusAddr a, uint8_t* d, size_t n) override { m_Board.ReadBlock(a, d, n); }
  void WriteBlock(plat::BusAddr a, const uint8_t* s, size_t n) override { m_Board.WriteBlock(a, s, n); }
  uint32_t ReadSpr(uint32_t spr) override { return m_Board.ReadSpr(spr); }

  std::vector<uint16_t> m_Driven;

 private:
  sim::SimBoard& m_Board;
  bool m_DataPins = false;
};

// A device on a one-CE-per-socket adapter: the loop drives the data lines with all ones in even
// passes and all zeros in odd ones.
TEST_F(StdNandIdTest, LoopAlternatesTheDataLines) {
  TestDeviceDescription d = SmallDescription();
  d.m_Parms.dev_num = 55;  // a device with one CE per socket
  d.m_Params.pin_we = 166;
  d.m_Params.pin_oe = 167;
  d.m_Params.pin_ale = 165;
  d.m_Params.pin_cle = 164;
  StdNand& a = Start(d);
  ASSERT_EQ(a.m_bDutSpecificCE, 1);
  DataPinRecorder rec(m_Board);
  plat::BusAttach(&rec);
  const uint32_t result = a.IDCheckLoop(5);
  plat::BusAttach(&m_Board);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(rec.m_Driven, (std::vector<uint16_t>{0xFFFF, 0x0000, 0xFFFF, 0x0000, 0xFFFF}));
  EXPECT_TRUE(m_Host.FailReports().empty());
}

}  // namespace
