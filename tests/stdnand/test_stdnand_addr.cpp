// Sockets, dies and addressing of the NAND algorithm on simulated devices: device addresses,
// block and die translation, die selection and parked sockets, the address cycles each device
// receives, the busy wait, failure reports, reset and one-socket page programming.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "StdNandFixture.h"
#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"

namespace {

using stdnand_test::SmallDescription;
using stdnand_test::SmallDevice;
using Report = sim::SimHost::FailReport;
using AT = AlgorithmTypes;

// Runs a StdNand against four simulated devices and checks both what a call returns and what it
// leaves behind in the devices, the board and the host. A test first fixes host settings and the
// description, then calls Start, which copies the description and initialises the algorithm, so
// later changes to the local copy have no effect. Tests that count cycles or commands drive chip
// enable low themselves and clear traces or counters just before the call under test. DUT masks
// hold DUT i in bit i, while the host numbers its sockets the other way round, so socket checks
// for a given DUT go through SocketOf.
constexpr uint8_t kCmdStatus = 0x70;

// Socket (1..4) of DUT index i.
int SocketOf(uint32_t dut) {
  // The order is reversed: DUT 0 is socket 4 and DUT 3 is socket 1. Passing a DUT index straight
  // to SocketState would look at the wrong socket.
  return static_cast<int>(4 - dut);
}

// Picks the values of one cycle kind out of the device's trace in the order they occurred. The
// relative order of commands and addresses is lost, so the tests compare the two lists separately.
std::vector<uint32_t> CyclesOf(const sim::SimNand& n, sim::NAND_CYCLE_E kind) {
  std::vector<uint32_t> v;
  for (const auto& e : n.Trace()) {
    if (e.m_Kind == kind) v.push_back(e.m_Value);
  }
  return v;
}

// Adds nothing to the fixture but gives these tests a suite name of their own, and serves as the
// base of the parameterised suites below.
class StdNandAddrTest : public stdnand_test::StdNandSimTest {};

// ---- Device address word ----

TEST(StdNandAddrWord, BlockAbovePageBits) {
  // The page fills the low 12 bits and the block starts at bit 12: block 5, page 3 gives 5 x
  // 0x1000 + 3 = 0x5003. Page 0xFFF is the largest that leaves the block bits alone, hence 0x1FFF
  // for block 1.
  const struct {
    uint32_t blk, page, word;
  } kCases[] = {{5, 3, 0x5003}, {0, 0, 0}, {1023, 63, 0x3FF03F}, {1, 0xFFF, 0x1FFF}};
  for (const auto& c : kCases) EXPECT_EQ(StdNand::DeviceAddrCompute(c.blk, c.page), c.word) << c.blk;
}

// ---- Block and die translation ----

struct TranslateCase {
  const char* name;
  bool subtract;
  uint32_t log;
  // When false, a null array is passed, which makes log a physical block number; physIn and
  // physOut are then not used.
  bool withPhys;
  std::array<uint32_t, 4> physIn;
  std::array<uint32_t, 4> physOut;
  // Expected block per DUT, counted from the start of its die when subtract is set and from the
  // start of the device otherwise.
  std::array<uint32_t, 4> dieblk;
  std::array<uint32_t, 4> die;
};

class StdNandTranslateTest : public StdNandAddrTest, public ::testing::WithParamInterface<TranslateCase> {};

// Two dies of 1,024 blocks each; the identity scheme maps the image's 2,048 blocks.
TEST_P(StdNandTranslateTest, PhysicalBlockAndDiePerDut) {
  const TranslateCase& c = GetParam();
  TestDeviceDescription d = TestDeviceDescription::Small(2048, 4, 64, 8, 16);
  // Each entry gives an ID, a chip enable pin and the first and last block of the die. The sockets
  // still get the 16-block default device from Start, which is enough because the test looks at
  // computed numbers and accesses none of these blocks.
  d.SetDies({{0xB1, 8, 0, 1023, {}}, {0xB2, 9, 1024, 2047, {}}});
  // Has to be set before Start, which takes its own copy of the description.
  if (c.subtract) d.m_Parms.flags_c |= StdNand::SUBTRACT_STARTBLK;
  StdNand& a = Start(d);

  uint32_t phys[4] = {c.physIn[0], c.physIn[1], c.physIn[2], c.physIn[3]};
  // The start values 7 and 9 occur in no expected result, so an output the call leaves unwritten
  // fails the comparison.
  uint32_t dieblk[4] = {7, 7, 7, 7};
  uint32_t die[4] = {9, 9, 9, 9};
  // The answer is 1 in each case, even for logical block 5000, which the scheme does not map. A
  // caller cannot tell from it that a block was unmapped.
  EXPECT_EQ(a.BlockNumTranslate(c.log, c.withPhys ? phys : nullptr, dieblk, die), 1u);
  for (int i = 0; i < 4; ++i) {
    if (c.withPhys) {
      EXPECT_EQ(phys[i], c.physOut[i]) << "DUT " << i;
    }
    EXPECT_EQ(dieblk[i], c.dieblk[i]) << "DUT " << i;
    EXPECT_EQ(die[i], c.die[i]) << "DUT " << i;
  }
}

constexpr std::array<uint32_t, 4> kAll(uint32_t v) {
  return {v, v, v, v};
}

// Block 1500 lies in die 1, which starts at 1024, so with subtraction it becomes 1500 - 1024 =
// 476; block 1000 lies in die 0 and stays 1000. In the unmapped case 1100 becomes 76 and 2047
// becomes 1023, while 9000 lies in no die and comes back unchanged with die 0. The case names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandTranslateTest,
    ::testing::Values(
        TranslateCase{"SubtractSecondDie", true, 1500, true, kAll(0), kAll(1500), kAll(476), kAll(1)},
        TranslateCase{"SubtractFirstDie", true, 1000, true, kAll(0), kAll(1000), kAll(1000), kAll(0)},
        TranslateCase{"NoSubtract", false, 1500, true, kAll(0), kAll(1500), kAll(1500), kAll(1)},
        TranslateCase{"PhysicalLoop", true, 1500, false, kAll(0), kAll(0), kAll(476), kAll(1)},
        // Not mapped by the scheme: the caller's blocks stay; one lies in no die.
        TranslateCase{"UnmappedKeepsCallersBlocks",
                      true,
                      5000,
                      true,
                      {1100, 3, 2047, 9000},
                      {1100, 3, 2047, 9000},
                      {76, 3, 1023, 9000},
                      {1, 0, 1, 0}},
        TranslateCase{"UnmappedPhysicalLoop", true, 5000, false, kAll(0), kAll(0), kAll(5000), kAll(0)}),
    [](const auto& info) { return std::string(info.param.name); });

// A scheme moves logical blocks per DUT; a walk over physical blocks (no phys array) does not ask it.
TEST_F(StdNandAddrTest, OnlyLogicalBlocksGoThroughTheScheme) {
  // Overrides the 0 from SetUp, and does so before Start because the algorithm is initialised
  // there.
  m_Host.SetValue("Bad block handling type", 1);  // skip bad blocks
  StdNand& a = Start(SmallDescription());
  // The first argument is a DUT mask, so 0x2 means DUT 1. The notification that follows tells the
  // manager that the bad blocks have been read, and comes before the first translation.
  a.m_bb_mgr_p->ReportBadBlock(0x2, 3);  // block 3 bad on DUT 1
  a.m_bb_mgr_p->BadBlocksReadNotify();

  uint32_t phys[4] = {};
  uint32_t dieblk[4] = {};
  // On DUT 1 the good blocks run 0, 1, 2, 4, so logical block 3 lands on 4, while the other DUTs
  // keep 3. The die array may be null when the caller does not need it.
  a.BlockNumTranslate(3, phys, dieblk, nullptr);
  EXPECT_EQ((std::array<uint32_t, 4>{phys[0], phys[1], phys[2], phys[3]}),
            (std::array<uint32_t, 4>{3, 4, 3, 3}));
  EXPECT_EQ((std::array<uint32_t, 4>{dieblk[0], dieblk[1], dieblk[2], dieblk[3]}),
            (std::array<uint32_t, 4>{3, 4, 3, 3}));
  // With no physical array, 3 is taken as a physical block, so DUT 1 also gets 3 although that
  // block is bad there. Loops that must visit bad blocks depend on this.
  a.BlockNumTranslate(3, nullptr, dieblk, nullptr);
  EXPECT_EQ((std::array<uint32_t, 4>{dieblk[0], dieblk[1], dieblk[2], dieblk[3]}), kAll(3));
}

// ---- Dies and parked sockets ----

TEST_F(StdNandAddrTest, SwitchToDieOnOneDieChangesNothing) {
  StdNand& a = Start(SmallDescription());
  // Both counters are read after Start, which itself sets a pin level; what matters is that they
  // do not move from here on.
  const uint32_t pinCalls = m_Host.PinLevelCalls();
  const uint64_t writes = m_Board.Stats().m_GangWrites;
  // Names die 1 on a device that has just die 0. With one die the numbers are not looked at:
  // switching to die 1 and asking for die 3 both succeed, and die 0's chip enable and ID stay in
  // force.
  uint32_t dies[4] = {1, 1, 1, 1};
  EXPECT_TRUE(a.SwitchToDie(0, nullptr));
  EXPECT_TRUE(a.SwitchToDie(1, dies));
  EXPECT_TRUE(a.CheckDieExist(3, dies));
  EXPECT_EQ(m_Host.PinLevelCalls(), pinCalls);
  EXPECT_EQ(m_Board.Stats().m_GangWrites, writes);
  EXPECT_EQ(a.m_pinCE, PIN_CE);
  EXPECT_EQ(a.m_ParkedDutMask, 0);
  EXPECT_EQ(a.GetDevParms()->id2, 0x00B1);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE);
}

// Two dies on CE 8 and 9: selecting die 1 for DUTs 1 and 3 parks DUTs 0 and 2, drives CE 9 and
// expects die 1's ID; while sockets are parked a report never ends the operation.
TEST_F(StdNandAddrTest, SwitchToDieParksTheOtherDuts) {
  TestDeviceDescription d = SmallDescription();
  d.SetDies({{0xB1, 8, 0, 7, {}}, {0xB2, 9, 8, 15, {}}});
  // Must come before Start, which fills the sockets with one-die devices if it finds them empty.
  Populate(sim::SimNandConfig::Small(16, 2));
  StdNand& a = Start(d);

  // Indexed by DUT: DUTs 1 and 3 want die 1. That makes CheckDieExist true for die 1 and false for
  // die 2, which no DUT names.
  uint32_t dies[4] = {0, 1, 0, 1};
  EXPECT_TRUE(a.CheckDieExist(1, dies));
  EXPECT_FALSE(a.CheckDieExist(2, dies));
  ASSERT_TRUE(a.SwitchToDie(1, dies));
  // Bits 0 and 2 make 0x5, the DUTs whose entry is not die 1. The active mask further down is the
  // remainder, 0xF - 0x5 = 0xA.
  EXPECT_EQ(a.m_ParkedDutMask, 0x5);
  EXPECT_EQ(a.m_pinCE, static_cast<PIN_NAME_E>(9));
  // Chip enable is active low: the selected die's pin is low and the other die's pin is high, so
  // the two dies do not drive the bus together.
  EXPECT_EQ(m_Board.PinLevelOf(9), PIN_LEVEL_LOW);
  EXPECT_EQ(m_Board.PinLevelOf(8), PIN_LEVEL_HIGH);
  EXPECT_EQ(a.GetDevParms()->id2, 0x00B2);
  EXPECT_EQ(m_Host.SocketState(SocketOf(0)), sim::SimHost::SKT_STATE_DISABLED);
  EXPECT_EQ(m_Host.SocketState(SocketOf(1)), sim::SimHost::SKT_STATE_ACTIVE);
  EXPECT_EQ(m_Host.SocketState(SocketOf(2)), sim::SimHost::SKT_STATE_DISABLED);
  EXPECT_EQ(m_Host.SocketState(SocketOf(3)), sim::SimHost::SKT_STATE_ACTIVE);
  EXPECT_EQ(m_Board.ActiveMask(), 0xA);

  // Both sockets left fail: the host answers 0, but the parked ones are still to come.
  EXPECT_EQ(a.MisCompare(AT::VERIFY, 0xA, 0x5003, 0x1234), 1);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::VERIFY, 0xA, 0x5003, 0x1234}}));

  // Brings back the parked DUTs, but not those that failed meanwhile: DUTs 1 and 3 stay out
  // although their bits are set in 0xFF. The active mask therefore becomes 0x5 and not 0xF.
  EXPECT_TRUE(a.SetDutsState(0xFF));
  EXPECT_EQ(a.m_ParkedDutMask, 0);
  EXPECT_EQ(m_Board.ActiveMask(), 0x5);
  EXPECT_EQ(m_Host.SocketState(SocketOf(0)), sim::SimHost::SKT_STATE_ACTIVE);
  EXPECT_EQ(m_Host.SocketState(SocketOf(1)), sim::SimHost::SKT_STATE_FAILED);
  EXPECT_EQ(a.MisCompare(AT::VERIFY, 0x5, 0x5003, 0), 0);  // none parked: the host's answer
}

// ---- Failure reports ----

struct MisCompareCase {
  const char* name;
  // A DUT mask, like mask and reported.
  uint8_t disabledDuts;  // taken out by the host before the report
  uint8_t mask;
  uint8_t reported;  // 0: no report
  // 1 when the operation can go on with other sockets, 0 when the host has none left. An empty
  // mask also gives 0, even with all four sockets active.
  uint8_t answer;
};

class StdNandMisCompareTest : public StdNandAddrTest, public ::testing::WithParamInterface<MisCompareCase> {};

TEST_P(StdNandMisCompareTest, ReportsOnlyActiveDutBits) {
  const MisCompareCase& c = GetParam();
  StdNand& a = Start(SmallDescription());
  for (uint32_t i = 0; i < 4; ++i) {
    // Disables the sockets through the host, not by parking, so the algorithm's parked mask plays
    // no part in the answer.
    if (c.disabledDuts & (1u << i)) m_Host.SocketStateSet(sim::SimHost::SKT_STATE_DISABLED, SocketOf(i));
  }
  // The address word 0x7042 is block 7, page 0x42; it must reach both the host's report and the
  // failure record of the DUT unchanged.
  EXPECT_EQ(a.MisCompare(AT::BLANK_CHECK, c.mask, 0x7042, 0xFFFF), c.answer);
  if (c.reported == 0) {
    EXPECT_TRUE(m_Host.FailReports().empty());
    return;
  }
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::BLANK_CHECK, c.reported, 0x7042, 0xFFFF}}));
  // Looks at all four DUTs, so a failure recorded for a DUT that was masked out shows up as well
  // as one that is missing.
  for (int i = 0; i < 4; ++i) {
    AT::DEV_OP_E op = AT::DEV_OP_NONE;
    uint64_t value = 0;
    theLM_Phapi.SocketFailStatusGet(i, op, value);
    const bool rec = (c.reported & (1u << i)) != 0;
    EXPECT_EQ(op, rec ? AT::BLANK_CHECK : AT::DEV_OP_NONE) << "DUT " << i;
    EXPECT_EQ(value, rec ? 0x7042u : 0u) << "DUT " << i;
  }
}

// With mask 0xF3 the upper four bits name no DUT, which leaves 0x3 and two sockets running, so the
// answer is 1. With DUTs 0 and 1 already disabled, mask 0xC takes the last two and the answer is
// 0. A mask that names just a disabled DUT produces no report, and the operation goes on.
INSTANTIATE_TEST_SUITE_P(Cases, StdNandMisCompareTest,
                         ::testing::Values(MisCompareCase{"HighBitsDropped", 0, 0xF3, 0x3, 1},
                                           MisCompareCase{"InactiveDutDropped", 0x1, 0x3, 0x2, 1},
                                           MisCompareCase{"OnlyInactiveNothingReported", 0x1, 0x1, 0, 1},
                                           MisCompareCase{"NoMaskNoReport", 0, 0, 0, 0},
                                           MisCompareCase{"LastSocketsGone", 0x3, 0xC, 0xC, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Address cycles ----

struct AddrCase {
  const char* name;
  uint32_t aleStyle;
  // Must agree with aleStyle, which tells the algorithm how many cycles to send: styles 0 and 1
  // use one column cycle, 2 and 3 use two, and the odd styles have a third row cycle.
  uint32_t columnCycles, rowCycles;  // of the simulated device
  bool direct;                       // DEVPARMS flags A 0x100
  bool rowOnly;
  bool wait;
  uint8_t cmd;
};

class StdNandBlkAddTest : public StdNandAddrTest, public ::testing::WithParamInterface<AddrCase> {};

// Four DUTs, four blocks: each device gets its own row (block x 64 + page) after the column.
TEST_P(StdNandBlkAddTest, EachDeviceGetsItsOwnAddress) {
  const AddrCase& c = GetParam();
  TestDeviceDescription d = TestDeviceDescription::Small(16, 64, 64, 8, 16);
  d.m_Params.ale_style = c.aleStyle;
  if (c.direct) d.m_Parms.flags_a |= 0x100;
  sim::SimNandConfig cfg = SmallDevice();
  // The device must have the 64 pages per block of the description, or the row numbers would mean
  // different blocks to the two sides.
  cfg.m_PagesPerBlock = 64;
  cfg.m_ColumnCycles = c.columnCycles;
  cfg.m_RowCycles = c.rowCycles;
  Populate(cfg);
  StdNand& a = Start(d);
  a.CeSet(PIN_LEVEL_LOW);
  // Started after chip enable is low, so the traces hold just the cycles of the call below.
  TraceAll();

  // Four different blocks show that the row is sent per DUT and not broadcast. The logical block
  // passed alongside is 2, which matches none of them, so rows built from it would fail.
  uint32_t phys[4] = {1, 5, 9, 14};
  ASSERT_EQ(a.BlkAddSet(c.cmd, c.wait, 2, phys, 2, a.m_read_timeout, c.rowOnly), 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t row = phys[i] * 64 + 2;
    std::vector<uint32_t> expect;
    if (!c.rowOnly) expect.insert(expect.end(), c.columnCycles, 0u);
    // The row goes out low byte first. For DUT 3 it is 14 x 64 + 2 = 898 = 0x382, sent as 0x82,
    // 0x03, with a further 0x00 on devices with three row cycles.
    for (uint32_t k = 0; k < c.rowCycles; ++k) expect.push_back((row >> (8 * k)) & 0xFF);
    EXPECT_EQ(CyclesOf(Nand(i), sim::NAND_CYCLE_E::ADDRESS), expect) << "DUT " << i;
    // A status command for the ready check precedes the command. With wait set, the device is
    // polled again after the address and then gets the command a second time, since the poll left
    // it in status mode.
    std::vector<uint32_t> cmds = {kCmdStatus, c.cmd};
    if (c.wait) cmds.insert(cmds.end(), {kCmdStatus, c.cmd});
    EXPECT_EQ(CyclesOf(Nand(i), sim::NAND_CYCLE_E::COMMAND), cmds) << "DUT " << i;
  }
  EXPECT_TRUE(m_Host.FailReports().empty());
}

// The direct cases expect the same cycles as the ordinary ones: the flag may change how the
// address is driven, not what a device receives.
INSTANTIATE_TEST_SUITE_P(Cases, StdNandBlkAddTest,
                         ::testing::Values(AddrCase{"Style0", 0, 1, 2, false, false, false, 0x80},
                                           AddrCase{"Style1", 1, 1, 3, false, false, false, 0x80},
                                           AddrCase{"Style2", 2, 2, 2, false, false, true, 0x00},
                                           AddrCase{"Style3", 3, 2, 3, false, false, false, 0x80},
                                           AddrCase{"Style2Direct", 2, 2, 2, true, false, false, 0x80},
                                           AddrCase{"Style0Direct", 0, 1, 2, true, false, true, 0x00},
                                           AddrCase{"Style2RowOnly", 2, 2, 2, false, true, false, 0x60},
                                           AddrCase{"Style0RowOnlyDirect", 0, 1, 2, true, true, false, 0x60}),
                         [](const auto& info) { return std::string(info.param.name); });

// The translating form addresses each DUT's die block.
TEST_F(StdNandAddrTest, BlkAddSetTranslatesTheLogicalBlock) {
  m_Host.SetValue("Bad block handling type", 1);
  StdNand& a = Start(SmallDescription());
  a.m_bb_mgr_p->ReportBadBlock(0x8, 2);  // block 2 bad on DUT 3
  a.m_bb_mgr_p->BadBlocksReadNotify();
  a.CeSet(PIN_LEVEL_LOW);
  TraceAll();
  // Passes no physical array, so the scheme is asked. Block 2 is bad on DUT 3 and moves to 3
  // there: row 3 x 4 + 1 = 13, against 2 x 4 + 1 = 9 on DUT 0. Both follow two zero column cycles.
  ASSERT_EQ(a.BlkAddSet(0x80, false, 2, 1, a.m_read_timeout, false), 0u);
  EXPECT_EQ(CyclesOf(Nand(0), sim::NAND_CYCLE_E::ADDRESS), (std::vector<uint32_t>{0, 0, 2 * 4 + 1, 0}));
  EXPECT_EQ(CyclesOf(Nand(3), sim::NAND_CYCLE_E::ADDRESS), (std::vector<uint32_t>{0, 0, 3 * 4 + 1, 0}));
}

// A device that never gets ready is reported once, with the operation and the address of the
// request; the others get their address and the command again.
TEST_F(StdNandAddrTest, StuckBusySocketReportedOnceOthersGoOn) {
  StdNand& a = Start(SmallDescription());
  a.CeSet(PIN_LEVEL_LOW);
  // Stuck before the call, so DUT 2 already fails the ready check ahead of the address and gets no
  // address cycles at all.
  Nand(2).SetStuckBusy(true);
  TraceAll();
  uint32_t phys[4] = {3, 3, 3, 3};
  // Answers 0 despite the failure, because three sockets are still running. The address in the
  // report is block 3, page 1 = 0x3001, not the row number 13 that the devices receive.
  EXPECT_EQ(a.BlkAddSet(0x00, true, 3, phys, 1, a.m_read_timeout, false), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::READ, 0x4, 0x3001, 0}}));
  EXPECT_TRUE(m_Host.SocketFailed(SocketOf(2)));
  AT::DEV_OP_E op = AT::DEV_OP_NONE;
  uint64_t value = 0;
  theLM_Phapi.SocketFailStatusGet(2, op, value);
  EXPECT_EQ(op, AT::READ);
  EXPECT_EQ(value, 0x3001u);
  EXPECT_TRUE(CyclesOf(Nand(2), sim::NAND_CYCLE_E::ADDRESS).empty());
  for (uint32_t i : {0u, 1u, 3u}) {
    EXPECT_EQ(CyclesOf(Nand(i), sim::NAND_CYCLE_E::ADDRESS), (std::vector<uint32_t>{0, 0, 13, 0})) << i;
    EXPECT_EQ(CyclesOf(Nand(i), sim::NAND_CYCLE_E::COMMAND),
              (std::vector<uint32_t>{kCmdStatus, 0x00, kCmdStatus, 0x00}));
  }
}

// ---- Busy wait ----

struct BusyCase {
  const char* name;
  int count;
  // A DUT mask: 0x4 keeps DUT 2 busy.
  uint8_t stuck;           // DUTs that stay busy
  bool statusEachPoll;     // DEVPARMS flags C 0x02
  uint32_t pollDelayBits;  // DEVPARMS flags B bits 8..11
  bool report;
  // 1 when the reported failures leave no socket, otherwise 0. A wait that times out without
  // reporting also answers 0.
  uint32_t result;
  uint8_t reported;     // 0: no report
  uint64_t statusCmds;  // status commands every device saw
  uint64_t minNs;       // virtual time the wait takes at least
};

class StdNandBusyWaitTest : public StdNandAddrTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(StdNandBusyWaitTest, PollsReportsAndAnswers) {
  const BusyCase& c = GetParam();
  TestDeviceDescription d = SmallDescription();
  if (c.statusEachPoll) d.m_Parms.flags_c |= 0x02;
  // Moves the value to bits 8 to 11, so 2 becomes 0x200.
  d.m_Parms.flags_b |= c.pollDelayBits << 8;
  StdNand& a = Start(d);
  a.CeSet(PIN_LEVEL_LOW);
  for (uint32_t i = 0; i < 4; ++i) Nand(i).SetStuckBusy((c.stuck & (1u << i)) != 0);
  // Clears the commands that Start caused, so the count checked below belongs to this wait alone.
  for (uint32_t i = 0; i < 4; ++i) Nand(i).ResetStats();
  const uint64_t reads = m_Board.Stats().m_GangReads;
  const uint64_t writes = m_Board.Stats().m_GangWrites;
  const uint64_t t0 = plat::VClock::NowNs();

  EXPECT_EQ(a.BusyWait(c.count, AT::ERASE, 0x5003, c.report), c.result);
  const uint64_t elapsed = plat::VClock::NowNs() - t0;
  // A count of zero or less must not touch the bus, even with every device stuck; it gives no
  // report and answers 0.
  if (c.count <= 0) {
    EXPECT_EQ(m_Board.Stats().m_GangReads, reads);
    EXPECT_EQ(m_Board.Stats().m_GangWrites, writes);
  }
  if (c.reported == 0) {
    EXPECT_TRUE(m_Host.FailReports().empty());
  } else {
    EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::ERASE, c.reported, 0x5003, 0}}));
  }
  for (uint32_t i = 0; i < 4 && c.count > 0; ++i) {
    EXPECT_EQ(Nand(i).Stats().m_Commands[kCmdStatus], c.statusCmds) << "DUT " << i;
  }
  EXPECT_GE(elapsed, c.minNs);
}

// With one status command per wait the devices see 1 in total; with one before every poll they see
// 5, the poll count. The 4,000 ns minimum fits four gaps of 1 us between five polls. Four stuck
// DUTs give result 1 when reported, but 0 when unreported, since their sockets then stay in.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandBusyWaitTest,
    ::testing::Values(BusyCase{"CountZeroAtOnce", 0, 0xF, false, 0, true, 0, 0, 0, 0},
                      BusyCase{"NegativeCountAtOnce", -5, 0xF, false, 0, true, 0, 0, 0, 0},
                      BusyCase{"AllReady", 5, 0, false, 0, true, 0, 0, 1, 0},
                      BusyCase{"OneStuck", 5, 0x4, false, 0, true, 0, 0x4, 1, 4000},
                      BusyCase{"StatusBeforeEveryPoll", 5, 0x4, true, 0, true, 0, 0x4, 5, 4000},
                      BusyCase{"AllStuckNoneLeft", 5, 0xF, false, 0, true, 1, 0xF, 1, 4000},
                      BusyCase{"AllStuckUnreported", 5, 0xF, false, 0, false, 0, 0, 1, 4000},
                      // n = 2: 50 x 4 - 50 = 150 us before the first poll.
                      BusyCase{"BusyPollDelay", 5, 0, false, 2, true, 0, 0, 1, 150000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reset ----

TEST_F(StdNandAddrTest, ResetDeviceResetsEveryDieAndLeavesCeHigh) {
  TestDeviceDescription d = SmallDescription();
  d.SetDies({{0xB1, 8, 0, 7, {}}, {0xB2, 9, 8, 15, {}}});
  Populate(sim::SimNandConfig::Small(16, 2));
  StdNand& a = Start(d);
  for (uint32_t i = 0; i < 4; ++i) Nand(i).ResetStats();
  EXPECT_EQ(a.ResetDevice(), 0u);
  // Two resets per device, one for each of its dies.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Nand(i).Stats().m_Resets, 2u) << "DUT " << i;
  EXPECT_EQ(a.m_pinCE, PIN_CE);  // back on die 0
  EXPECT_EQ(m_Board.PinLevelOf(8), PIN_LEVEL_HIGH);
  EXPECT_EQ(m_Board.PinLevelOf(9), PIN_LEVEL_HIGH);
  EXPECT_TRUE(m_Host.FailReports().empty());

  // A device that stays busy after the reset is reported; the others are still there.
  Nand(0).SetStuckBusy(true);
  // One stuck device does not make the reset fail as a whole: the answer stays 0, and DUT 0 is
  // reported with address 0.
  EXPECT_EQ(a.ResetDevice(), 0u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::READ, 0x1, 0, 0}}));
}

// ---- One page on one DUT ----

TEST_F(StdNandAddrTest, PageProgramDutWritesOneDeviceOnly) {
  StdNand& a = Start(SmallDescription());
  // 64 main and 8 spare words of two bytes. The step of 7 repeats after 256 bytes, so the 144
  // bytes are all different and a swapped or shifted byte shows.
  std::vector<uint8_t> page(72 * 2);
  for (size_t k = 0; k < page.size(); ++k) page[k] = static_cast<uint8_t>(k * 7 + 1);
  uint32_t phys[4] = {2, 2, 2, 2};

  // The arguments are the DUT, the logical block, the physical blocks, the page, the data and its
  // length in words. The other sockets are out of the way during the call and must be active again
  // after it.
  EXPECT_EQ(a.PageProgramDut(1, 2, phys, 1, page.data(), 72), 0u);
  EXPECT_EQ(Nand(1).PageBytes(2, 1), page);
  for (uint32_t i : {0u, 2u, 3u}) EXPECT_FALSE(Nand(i).PageProgrammed(2, 1)) << "DUT " << i;
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE);

  // A stop request before the data: nothing programmed, every socket back.
  m_Host.RequestStop();
  // Uses page 2, still blank on each device, so that anything programmed would show. The answer 1
  // stands for the stop, apart from 0 for success and 2 for a failed address.
  EXPECT_EQ(a.PageProgramDut(2, 2, phys, 2, page.data(), 72), 1u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(Nand(i).PageProgrammed(2, 2)) << "DUT " << i;
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE);
  EXPECT_TRUE(m_Host.FailReports().empty());

  // The one DUT never gets ready: an address failure, and the others come back all the same.
  m_Host.ClearStop();
  Nand(3).SetStuckBusy(true);
  // The logical block is 5 but the physical one is 2, and the report says 0x5003: failures carry
  // the logical block and the page.
  EXPECT_EQ(a.PageProgramDut(3, 5, phys, 3, page.data(), 72), 2u);
  EXPECT_EQ(m_Host.FailReports(), (std::vector<Report>{{AT::READ, 0x8, 0x5003, 0}}));
  for (uint32_t i : {0u, 1u, 2u})
    EXPECT_EQ(m_Host.SocketState(SocketOf(i)), sim::SimHost::SKT_STATE_ACTIVE) << i;
}

// ---- The image's bad-block marks ----

struct MarkCase {
  const char* name;
  uint8_t width;
  bool use8BitMark;
  int32_t markPos;                   // setting "BB: mark position" (-1: none)
  int32_t markMask;                  // setting "BB: mark mask" (-1: none)
  // The test builds the page high byte first whatever this is set to, so the option changes just
  // how the check reads the bytes.
  int option8;                       // host option 8: 16-bit image words low byte first
  std::vector<uint16_t> descriptor;  // empty: none
  bool perDut;
  // A mask: a set bit leaves that buffer pointer null, which the check has to skip.
  uint8_t nullBuffers;                         // per-DUT buffers that are missing
  std::array<std::vector<uint16_t>, 4> spare;  // first spare words of each buffer (x8: bytes)
  uint32_t words;                              // 0: the whole page
  std::string error;                           // 553 text, empty: accepted
  std::vector<std::string> log;
};

class StdNandImageMarkTest : public StdNandAddrTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StdNandImageMarkTest, SpareAreaMustNotMarkTheBlockBad) {
  const MarkCase& c = GetParam();
  // Settings and options go in before Start, which initialises the algorithm; -1 leaves a setting
  // untouched.
  if (c.markPos >= 0) m_Host.SetValue("BB: mark position", static_cast<uint32_t>(c.markPos));
  if (c.markMask >= 0) m_Host.SetValue("BB: mark mask", static_cast<uint32_t>(c.markMask));
  m_Host.SetOption(sim::SimHost::kOptionByteSwap, c.option8);
  TestDeviceDescription d = SmallDescription(c.width);
  d.m_bUse8BitBBMarking = c.use8BitMark;
  StdNand& a = Start(d);

  const uint32_t bpw = c.width / 8;
  std::array<std::vector<uint8_t>, 4> pages;
  uint8_t* data[4] = {};
  for (uint32_t b = 0; b < (c.perDut ? 4u : 1u); ++b) {
    if (c.nullBuffers & (1u << b)) continue;
    // Spare words that a case does not list stay all ones, so they count as unmarked.
    pages[b].assign(72 * bpw, 0xFF);
    std::fill(pages[b].begin(), pages[b].begin() + 64 * bpw, 0x00);  // the main area is not looked at
    for (size_t k = 0; k < c.spare[b].size(); ++k) {
      if (bpw == 2) {
        // Stores the word high byte first: 0xFF00 becomes 0xFF at byte 128 and 0x00 at byte 129.
        pages[b][2 * (64 + k)] = static_cast<uint8_t>(c.spare[b][k] >> 8);
        pages[b][2 * (64 + k) + 1] = static_cast<uint8_t>(c.spare[b][k]);
      } else {
        pages[b][64 + k] = static_cast<uint8_t>(c.spare[b][k]);
      }
    }
    data[b] = pages[b].data();
  }
  const uint16_t* desc = c.descriptor.empty() ? nullptr : c.descriptor.data();
  const auto mode = c.perDut ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON;
  const uint32_t words = c.words != 0 ? c.words : 72;

  if (c.error.empty()) {
    EXPECT_NO_THROW(a.CheckImageBadBlkmark(words, data, mode, 3, 1, desc));
  } else {
    // The host raises the error as an exception, which Raised catches and hands back for its code
    // and text to be compared.
    const sim::HostError e =
        stdnand_test::Raised([&] { a.CheckImageBadBlkmark(words, data, mode, 3, 1, desc); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.error);
  }
  // Start cleared the log, so it holds just the lines of this check; an accepted page must log
  // nothing.
  EXPECT_EQ(m_Host.EventLog(), c.log);
}

// Block 3 and page 1 are the arguments of the calls above. The texts are compared whole, so the
// line ends and the double spaces in the ones below count.
const std::string kBad31 = "Datafile has invalid bad block mark: blk=3, page=1\n";
std::string DescText(int i) {
  return "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  " + std::to_string(i) + "\n";
}
std::string DescTextDut(int skt, int i) {
  return "Datafile has invalid bad block mark: blk=3, page=1 skt=" + std::to_string(skt) +
         " BBmark != NULL i =  " + std::to_string(i) + "\n";
}
// adjusted is the byte offset of the mark within the page, offset its position within the spare
// area. Position 3 on a 16-bit device gives (64 + 3) x 2 = 134.
std::string PlainText(int width, int use8, int adjusted, int offset) {
  return "m_DataWidth = " + std::to_string(width) + ", m_bUse8BitBadBlockMarking = " + std::to_string(use8) +
         ", adjustedBBMarkOffset = " + std::to_string(adjusted) +
         ", m_BadBlkmarkOffset = " + std::to_string(offset) + "\n";
}

// A plain rejection logs two lines and raises the second; a descriptor rejection logs one and
// raises the same. For an 8-bit mark, word 0xFF00 passes when byte 128 is read, and fails with
// option 8, which moves the mark to byte 129. With descriptor 1, 1, 15, buffer 0 passes because
// one of its words is 0xFFFF, while buffer 2 has neither and is rejected. Under code 0 a word of
// 0x0000 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdNandImageMarkTest,
    ::testing::Values(
        MarkCase{"WordMarkClean", 16, false, -1, -1, 0, {}, false, 0, {{{0xFFFF}}}, 0, "", {}},
        MarkCase{"WordMarkSet",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {},
                 false,
                 0,
                 {{{0xFF00}}},
                 0,
                 PlainText(16, 0, 128, 0),
                 {kBad31, PlainText(16, 0, 128, 0)}},
        MarkCase{"MainAreaOnlyNotChecked", 16, false, -1, -1, 0, {}, false, 0, {{{0x0000}}}, 64, "", {}},
        MarkCase{"MarkMaskIgnoresLowByte", 16, false, -1, 0x00FF, 0, {}, false, 0, {{{0xFF00}}}, 0, "", {}},
        MarkCase{"MarkPositionFromSetting",
                 16,
                 false,
                 3,
                 -1,
                 0,
                 {},
                 false,
                 0,
                 {{{0x0000, 0xFFFF, 0xFFFF, 0x1234}}},
                 0,
                 PlainText(16, 0, 134, 3),
                 {kBad31, PlainText(16, 0, 134, 3)}},
        MarkCase{"ByteWide",
                 8,
                 false,
                 -1,
                 -1,
                 0,
                 {},
                 false,
                 0,
                 {{{0x00}}},
                 0,
                 PlainText(8, 0, 64, 0),
                 {kBad31, PlainText(8, 0, 64, 0)}},
        MarkCase{"EightBitMarkFirstByte", 16, true, -1, -1, 0, {}, false, 0, {{{0xFF00}}}, 0, "", {}},
        MarkCase{"EightBitMarkSecondByteWithOption8",
                 16,
                 true,
                 -1,
                 -1,
                 1,
                 {},
                 false,
                 0,
                 {{{0xFF00}}},
                 0,
                 PlainText(16, 1, 129, 0),
                 {kBad31, PlainText(16, 1, 129, 0)}},
        MarkCase{"DescriptorOrCodeRejects",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {0, 2, 15},
                 false,
                 0,
                 {{{0x0000, 0xFFFE}}},
                 0,
                 DescText(1),
                 {DescText(1)}},
        MarkCase{"DescriptorOrCodeAccepts",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {0, 2, 15},
                 false,
                 0,
                 {{{0x0000, 0xFFFF}}},
                 0,
                 "",
                 {}},
        MarkCase{"DescriptorAndCodesPerDut",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {1, 1, 15},
                 true,
                 0xA,
                 {{{0x0000, 0xFFFF}, {}, {0x0000, 0x1234}, {}}},
                 0,
                 DescTextDut(2, 2),
                 {DescTextDut(2, 2)}},
        MarkCase{"DescriptorLowByteRejects",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {4, 15},
                 false,
                 0,
                 {{{0xFF12}}},
                 0,
                 DescText(0),
                 {DescText(0)}},
        MarkCase{
            "DescriptorHighByteAccepts", 16, false, -1, -1, 0, {5, 15}, false, 0, {{{0xFF12}}}, 0, "", {}},
        MarkCase{"DescriptorWithoutMarkCodes",
                 16,
                 false,
                 -1,
                 -1,
                 0,
                 {0, 0, 15},
                 false,
                 0,
                 {{{0x0000, 0x0000}}},
                 0,
                 "",
                 {}},
        MarkCase{"ByteWideDescriptor",
                 8,
                 false,
                 -1,
                 -1,
                 0,
                 {0, 2, 15},
                 false,
                 0,
                 {{{0xFF, 0x7F}}},
                 0,
                 DescText(1),
                 {DescText(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
