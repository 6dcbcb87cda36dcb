// The NAND bus layer's FPGA state machine: parameters per bus width and revision, the clear and
// its failures, result encodings, block-RAM copies, the bit-error read-out and the defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_nandapi_fake.h"

namespace nandapi_test {
namespace {

struct ParmCase {
  uint32_t version;
  NAND_API_PARMS parms;
  uint32_t cfg;         // configuration register
  uint32_t dataMask;    // switch mask 1
  uint32_t secondCode;  // count register bits 16 and up when the second buffer is used
  uint32_t len2;        // second length on a streaming FPGA (0: not written)
  uint32_t busyWait;    // busy-wait register (0: not written)
  std::string debug;    // a line the set-up prints
};

class NandApiParms : public NandApiFixture, public ::testing::WithParamInterface<ParmCase> {};

TEST_P(NandApiParms, WidthAndRevisionChooseTheStateMachineSettings) {
  const ParmCase& c = GetParam();
  NANDHardwareAPI& a = Make(c.version);
  rt.ClearDebugText();
  a.SM_InitNandParameters(&c.parms);
  EXPECT_EQ(bus.Peek32(Map::kCfg), c.cfg);
  EXPECT_EQ(bus.Peek32(Map::kCount), c.parms.PageSize & 0xFFFF);
  EXPECT_EQ(bus.Peek32(Map::kBusyWait), c.busyWait);
  EXPECT_EQ(a.DataWidthGet(), c.parms.DataWidth);
  EXPECT_NE(rt.DebugText().find(c.debug), std::string::npos) << rt.DebugText();
  a.SM_SetSwitchMask(2, 1);
  EXPECT_EQ(bus.Peek32(Map::kSw1), c.dataMask);
  EXPECT_EQ(bus.Peek32(Map::kCmd) & 0x20000, 0x20000u);            // data input select
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl) & 0xC0000000u, 0x80000000u);  // block-RAM multiplexer
  a.SM_ResetSwitchMask();
  EXPECT_EQ(bus.Peek32(Map::kSw1), 0u);
  EXPECT_EQ(bus.Peek32(Map::kCmd) & 0x20000, 0u);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0u);

  bus.Poke32(Map::kLen2, 0xEEEE);
  a.SM_DataWriteBuff8(0x12345, true);
  EXPECT_EQ(bus.Peek32(Map::kCount), 0x2345u | 0x20000000u | c.secondCode << 16);
  EXPECT_EQ(bus.Peek32(Map::kCmd) & 0x700, 0x100u);
  EXPECT_EQ(bus.Peek32(Map::kLen2), c.len2 != 0 ? c.len2 : 0xEEEEu);
  bus.Poke32(Map::kCmd, 0);
  EXPECT_EQ(a.SM_DataCompareBuff8(100, false, true), 0);
  EXPECT_EQ(bus.Peek32(Map::kCount), 100u);
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0x200u);  // compare after a page read
  EXPECT_EQ(bus.Peek32(Map::kLen2), c.len2 != 0 ? 0u : 0xEEEEu);
  bus.Poke32(Map::kCmd, 0);
  a.SM_DataCompareBuff8(100, false, false);
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0x400u);  // compare of streamed data
}

INSTANTIATE_TEST_SUITE_P(
    Table, NandApiParms,
    ::testing::Values(
        ParmCase{0x0400F110,
                 {1056, 5, 16, 3, 1, 0},
                 0x3415,
                 0xFFFF,
                 0x1000,
                 0,
                 0,
                 "NandAPI params: PageSize=1056\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=3\n"},
        ParmCase{0x0300F110,
                 {1056, 4, 16, 0, 0, 0},
                 0x0404,
                 0xFFFF,
                 0x800,
                 0,
                 0,
                 "NandAPI params: PageSize=1056\tNumAddrBytes=4\tTwoByteReadCmd=0\tWaitStates=0\n"},
        ParmCase{0x0400F111, {2112, 13, 8, 9, 1, 0}, 0x1315, 0xFF, 0x4000, 0, 0, "NumAddrBytes=5"},
        ParmCase{0x0300F111, {528, 3, 8, 7, 0, 0}, 0x7303, 0xFF, 0x1000, 0, 0, "WaitStates=7"},
        // Streaming FPGAs also set the second length.
        ParmCase{0x0200F112, {2112, 5, 8, 0, 1, 0}, 0x315, 0xFF, 0x1000, 9216, 0, "PageSize=2112"},
        ParmCase{0x0000F117, {1056, 5, 16, 0, 1, 0}, 0x415, 0xFFFF, 0x800, 4608, 0, "PageSize=1056"},
        // The ready-poll delay moves into the FPGA where it can hold it.
        ParmCase{0x0600F110,
                 {1056, 5, 16, 0, 1, 10},
                 0x415,
                 0xFFFF,
                 0x1000,
                 0,
                 480,
                 "*m_SM_BUSYWAIT_REG = #480(clks at 48Mhz)\n"},
        ParmCase{0x0100F116, {1056, 5, 16, 0, 1, 2}, 0x415, 0xFFFF, 0x800, 0, 96, "#96(clks"},
        ParmCase{0x0500F110,
                 {1056, 5, 16, 0, 1, 10},
                 0x415,
                 0xFFFF,
                 0x1000,
                 0,
                 0,
                 "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #10!!!!!\n"},
        ParmCase{
            0x0000F117, {1056, 5, 16, 0, 1, 10}, 0x415, 0xFFFF, 0x800, 4608, 0, "uSdelayBusyPoll = #10"}));

TEST_F(NandApiFixture, StateMachineParametersAreVerified) {
  NANDHardwareAPI& a = Make(0x0400F110);
  const NAND_API_PARMS bad{1056, 5, 12, 0, 1, 0};
  sim::HostError e = Raised([&] { a.SM_InitNandParameters(&bad); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "unsupported data width");

  const NAND_API_PARMS ok{1056, 5, 16, 0, 1, 0};
  bus.StickBits(Map::kCfg + 2, 0x04, 0x00);  // configuration bit 10 (x16) stuck at 0
  e = Raised([&] { a.SM_InitNandParameters(&ok); });
  EXPECT_EQ(e.text, "SM_COUNT_REG verify fail");
  bus.StickBits(Map::kCfg + 2, 0, 0);
  bus.StickBits(Map::kCount + 3, 0x01, 0x01);  // count bit 0 stuck at 1
  e = Raised([&] { a.SM_InitNandParameters(&ok); });
  EXPECT_EQ(e.text, "m_SM_START_ADDR_REG verify fail");
}

// ---- Results ----

struct ResultCase {
  bool verify;
  uint32_t cmd;   // what the command/status register answers while the pass runs
  uint32_t comp;  // compare result register
  uint8_t result;
  std::string debug;
  bool resetPulse;
};

class NandApiResult : public NandApiFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(NandApiResult, PassResultsEncodeFailedAndTimedOutDuts) {
  const ResultCase& c = GetParam();
  NANDHardwareAPI& a = Make(0x0400F110);
  uint32_t reads = 0;
  bus.onRead[Map::kCmd] = [&](uint32_t stored) {
    ++reads;
    return (stored & ~0xFFu) | c.cmd;
  };
  bus.Poke32(Map::kCompQ, c.comp);
  std::vector<uint32_t> cmdWrites;
  bus.onWrite[Map::kCmd] = [&](uint32_t v) { cmdWrites.push_back(v); };
  rt.ClearDebugText();
  const uint8_t r = c.verify ? a.SM_VerData_GetResult() : a.SM_ProgData_GetResult();
  EXPECT_EQ(r, c.result);
  EXPECT_NE(rt.DebugText().find(c.debug), std::string::npos) << rt.DebugText();
  const uint32_t limit = c.verify ? 100000 : 1000001;
  if (c.resetPulse) {
    // Every poll was used, then the reset bit was pulsed.
    EXPECT_EQ(reads, limit + 2);
    ASSERT_EQ(cmdWrites.size(), 2u);
    EXPECT_EQ(cmdWrites[0] & 0x10000, 0x10000u);
    EXPECT_EQ(cmdWrites[1] & 0x10000, 0u);
  } else {
    EXPECT_EQ(reads, 1u);
    EXPECT_TRUE(cmdWrites.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NandApiResult,
    ::testing::Values(ResultCase{false, 0x00, 0, 0x00, "", false},
                      // DUT 2 timed out: the mask in both nibbles.
                      ResultCase{false, 0x20, 0, 0x22, "ProgData_GetResult: DUT timeout, mask 0x2\n", true},
                      // The state machine's own time-out comes first.
                      ResultCase{false, 0x21, 0, 0xFF, "ProgData_GetResult: SM timeout\n", true},
                      ResultCase{false, 0xA0, 0, 0xAA, "ProgData_GetResult: DUT timeout, mask 0xA\n", true},
                      ResultCase{false, 0x01, 0, 0xFF, "ProgData_GetResult: SM timeout\n", true},
                      ResultCase{false, 0x02, 0, 0xFF, "ProgData_GetResult: unexpected failure \n", true},
                      // A page whose interleaved verify or status failed is never a pass.
                      ResultCase{false, 0x00, 0x4, 0x04, "", false},
                      ResultCase{true, 0x00, 0x5, 0x05, "", false},
                      ResultCase{true, 0x40, 0x1, 0x45, "VerData_GetResult: DUT timeout, mask 0x4\n", true},
                      ResultCase{true, 0x03, 0, 0xFF, "VerData_GetResult: SM timeout\n", true},
                      ResultCase{true, 0x80 | 0x04, 0, 0x88, "VerData_GetResult: DUT timeout, mask 0x8\n",
                                 true},
                      ResultCase{true, 0x0C, 0, 0xFF, "VerData_GetResult: unexpected failure \n", true}));

TEST_F(NandApiFixture, CompareResultOf256OrMoreIsInvalid) {
  NANDHardwareAPI& a = Make(0x0400F110);
  bus.Poke32(Map::kCompQ, 0x100);
  rt.ClearDebugText();
  sim::HostError e = Raised([&] { a.SM_VerData_GetResult(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "VerData_GetResult: invalid SM_COMP_Q_REG");
  EXPECT_NE(rt.DebugText().find("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"), std::string::npos);
  e = Raised([&] { a.SM_ProgData_GetResult(); });
  EXPECT_EQ(e.text, "ProgData_GetResult: invalid SM_COMP_Q_REG");
}

// ---- Clear and defaults ----

TEST_F(NandApiFixture, ClearResetsForOneTimerCountAndChecksEveryResult) {
  NANDHardwareAPI& a = Make(0x0400F110);
  struct Case {
    uint32_t reg, value;
    std::string text;
  } cases[] = {
      {Map::kCmd, 0x101, "Clear: SM busy fail"},
      {Map::kCmd, 0x100, "Clear: SM reset failed"},
      {Map::kCompQ, 0x8, "Clear: Compare result reset failed"},
      {Map::kBitErr, 0x100, "Clear: BitError result reset failed"},
  };
  for (const Case& c : cases) {
    bus.onRead[c.reg] = [&](uint32_t stored) { return stored | c.value; };
    sim::HostError e = Raised([&] { a.SM_Clear(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, c.text);
    bus.onRead.erase(c.reg);
  }

  // The reset bit is held while the timer moves on by one count; then command and count are 0.
  bus.Poke32(Map::kCount, 0x55);
  uint16_t timer = 0xFFFD;
  uint32_t timerReads = 0;
  bool resetSeenAtWrap = false;
  bus.onRead[Map::kTimer] = [&](uint32_t) {
    ++timerReads;
    // The start reading is 0xFFFF: the wait lasts until the counter wraps to 0.
    if (timer != 0) timer = static_cast<uint16_t>(timer + 1);
    if (timer == 0) resetSeenAtWrap = (bus.Peek32(Map::kCmd) & 0x10000) != 0;
    return static_cast<uint32_t>(timer);
  };
  timer = 0xFFFE;
  a.SM_Clear();
  EXPECT_EQ(timerReads, 2u);
  EXPECT_TRUE(resetSeenAtWrap);
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0u);
  EXPECT_EQ(bus.Peek32(Map::kCount), 0u);

  // A timer that never moves ends the wait after a bounded number of reads.
  timerReads = 0;
  bus.onRead[Map::kTimer] = [&](uint32_t) {
    ++timerReads;
    return 0x1234u;
  };
  rt.ClearDebugText();
  a.SM_Clear();
  EXPECT_EQ(timerReads, 100001u);
  EXPECT_NE(rt.DebugText().find("SM_Clear: timer did not advance\n"), std::string::npos);
}

TEST_F(NandApiFixture, DefaultsClearTheStateMachineRegisters) {
  NANDHardwareAPI& a = Make(0x0500F110, true);
  for (uint32_t r : {Map::kCfg, Map::kCount, Map::kSw1, Map::kSw2, Map::kSw3, Map::kPinMux})
    bus.Poke32(r, 0x77);
  bus.Poke16(Map::kMode, 0x4000 | 0x4);
  a.SetFPGADefaults();
  for (uint32_t r : {Map::kCfg, Map::kCount, Map::kSw1, Map::kSw2, Map::kSw3, Map::kPinMux}) {
    EXPECT_EQ(bus.Peek32(r), 0u) << std::hex << r;
  }
  EXPECT_EQ(bus.Peek16(Map::kMode), 0x4);  // external pins off
  bus.StickBits(Map::kSw3 + 3, 0x80, 0x80);
  sim::HostError e = Raised([&] { a.SetFPGADefaults(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "SetFPGADefaults: Register reset fail");
}

TEST_F(NandApiFixture, InterleavedVerifyAndAddressSets) {
  NANDHardwareAPI& a = Make(0x0400F110);
  bus.Poke32(Map::kCfg, 0x415);
  a.SM_SetInterleavedVerify(true);
  EXPECT_EQ(bus.Peek32(Map::kCfg), 0x435u);
  a.SM_SetInterleavedVerify(false);
  EXPECT_EQ(bus.Peek32(Map::kCfg), 0x415u);
  const uint32_t set1[5] = {0, 0x04030201, 0x14131211, 0x24232221, 0};
  const uint32_t set2[5] = {0, 0, 0x05060708, 0x15161718, 0x25262728};
  a.SM_SetNandAddr(set1, false);
  a.SM_SetNandAddr(set2, true);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(bus.Peek32(Map::kAddrRegs + 4 * i), set1[i]) << i;
    EXPECT_EQ(bus.Peek32(Map::kAddrRegs + 32 + 4 * i), set2[i]) << i;
  }
}

// ---- Block RAM ----

TEST_F(NandApiFixture, BlockRamCopiesExactlyTheBytesGivenAsBigEndianWords) {
  struct Case {
    uint32_t version;
    uint32_t first, second, bytes;
  } cases[] = {
      {0x0300F110, Map::kBram, Map::kBram + 0x1000, 0x1000},
      {0x0400F110, Map::kBram, Map::kBram2, 0x2000},
      {0x0200F112, Map::kHsBram, Map::kHsBram3, 0x2400},
  };
  for (const Case& c : cases) {
    NANDHardwareAPI& a = Make(c.version);
    EXPECT_EQ(a.BRAMAddrGet(false), c.first);
    EXPECT_EQ(a.BRAMAddrGet(true), c.second);
    EXPECT_EQ(a.BRAMBytesGet(), c.bytes);
    // Six bytes from the end of a larger buffer: the seventh and eighth are padding, and nothing
    // behind the six is read.
    std::vector<uint8_t> src = {0xDE, 0xAD, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    bus.Poke32(c.second, 0);
    bus.Poke32(c.second + 4, 0);
    bus.Poke32(c.second + 8, 0x99999999u);
    EXPECT_EQ(a.CopyData2BRAM(src.data() + 2, true, 6), c.second + 8);
    EXPECT_EQ(bus.Peek32(c.second), 0x01020304u);
    EXPECT_EQ(bus.Peek32(c.second + 4), 0x0506FFFFu);
    EXPECT_EQ(bus.Peek32(c.second + 8), 0x99999999u);
    EXPECT_EQ(a.CopyData2BRAM(src.data(), false, 8), c.first + 8);
    EXPECT_EQ(bus.Peek32(c.first), 0xDEAD0102u);
    // A whole buffer fits; one byte more is refused before anything is written.
    std::vector<uint8_t> big(c.bytes + 1, 0x3C);
    EXPECT_EQ(a.CopyData2BRAM(big.data(), false, c.bytes), c.first + c.bytes);
    bus.Poke32(c.first, 0);
    sim::HostError e = Raised([&] { a.CopyData2BRAM(big.data(), false, c.bytes + 1); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: nBytes<=BRAM_SIZE");
    EXPECT_EQ(bus.Peek32(c.first), 0u);
  }
}

// ---- Bit-error read-out ----

TEST_F(NandApiFixture, BitErrorRecordsAreCountedPerSectorInBytes) {
  struct Rec {
    uint32_t wordOfs;
    uint32_t nibbles;  // DUT j in bits 4j..4j+3
  };
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t width;
    uint32_t structure;
    uint16_t mainBytes;
    uint16_t activeDuts;
    uint32_t status;  // one byte per DUT
    std::vector<Rec> recs;
    std::vector<std::array<uint8_t, 4>> counts;  // expected rows
  } cases[] = {
      // 528 continuous bytes per sector, 8-bit bus.
      // The walk ends when the records have given all the errors of the status register.
      {"Continuous8",
       0x0100F116,
       8,
       0,
       2048,
       0xF,
       0x00000304,
       {{10, 0x0012}, {600, 0x0001}, {1200, 0x0021}, {100, 0x0001}},
       {{2, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}}},
      // 512 + 16: on a 16-bit bus the word offset is doubled; spare bytes 16 j.. belong to sector j.
      // Word 1030 = spare byte 12 (sector 0), word 1040 = spare byte 32 (sector 2); word 1100 =
      // spare byte 152 = sector 9, beyond the rows given, is not counted.
      {"MainAndSpare16",
       0x0000F117,
       16,
       1,
       2048,
       0xF,
       0x00000206,
       {{300, 0x0021}, {1030, 0x0003}, {1040, 0x0001}, {1100, 0x0001}, {0, 0x0001}},
       {{3, 0, 0, 0}, {1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}},
      // Inactive DUTs are not counted: DUT 2 is inactive, its errors neither count nor end the walk.
      {"InactiveDut",
       0x0100F116,
       8,
       0,
       2048,
       0xD,
       0x00000F01,
       {{0, 0x00F0}, {528, 0x00F1}},
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.SetValue("Error bits allowed per sector", 4);
    host.SetValue("sector structure for error bits", c.structure);
    NANDHardwareAPI& a = Make(c.version);
    const NAND_API_PARMS parms{1056, 5, c.width, 0, 1, 0};
    a.SM_InitNandParameters(&parms);
    bus.Poke16(Map::kDutSel, static_cast<uint16_t>(c.activeDuts << 12));
    bus.Poke32(Map::kBitErr, c.status);
    for (uint32_t r = 0; r < 255; ++r) bus.Poke32(Map::kBitErrRec + 4 * r, 0);
    for (size_t r = 0; r < c.recs.size(); ++r) {
      bus.Poke32(Map::kBitErrRec + 4 * static_cast<uint32_t>(r), c.recs[r].wordOfs << 16 | c.recs[r].nibbles);
    }
    uint8_t counts[4][4] = {};
    EXPECT_EQ(a.GetBitErrStatus(counts, c.mainBytes, 4), c.status);
    for (size_t s = 0; s < 4; ++s) {
      for (size_t d = 0; d < 4; ++d)
        EXPECT_EQ(counts[s][d], c.counts[s][d]) << "sector " << s << " DUT " << d;
    }
  }
}

TEST_F(NandApiFixture, BitErrorStatusWithoutCountingAndSaturation) {
  // Without records, per-sector counting or an output array the status is answered alone.
  NANDHardwareAPI& a = Make(0x0400F110);
  bus.Poke32(Map::kBitErr, 0x0102);
  bus.Poke32(Map::kBitErrRec, 0x00010011);
  uint8_t counts[2][4] = {};
  EXPECT_EQ(a.GetBitErrStatus(counts, 2048, 2), 0x0102u);
  EXPECT_EQ(counts[0][0], 0);
  host.SetValue("Error bits allowed per sector", 2);
  NANDHardwareAPI& b = Make(0x0100F116);
  const NAND_API_PARMS parms{1056, 5, 8, 0, 1, 0};
  b.SM_InitNandParameters(&parms);
  bus.Poke32(Map::kBitErr, 0x0102);
  EXPECT_EQ(b.GetBitErrStatus(nullptr, 2048, 2), 0x0102u);
  // Counts stop at 255.
  bus.Poke32(Map::kBitErr, 0xFF);
  for (uint32_t r = 0; r < 255; ++r) bus.Poke32(Map::kBitErrRec + 4 * r, 0x0000000F);
  counts[0][0] = 250;
  b.GetBitErrStatus(counts, 2048, 2);
  EXPECT_EQ(counts[0][0], 255);
  EXPECT_EQ(counts[0][1], 0);
}

}  // namespace
}  // namespace nandapi_test
