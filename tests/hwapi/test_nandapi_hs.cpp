// The NAND bus layer's streaming buffer and its self-tests: the window copy and its wrap, the
// streaming starts, the buffer address, loads and their errors, and the register and block-RAM
// tests catching injected stuck bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_nandapi_fake.h"

namespace nandapi_test {
namespace {

// Drives the streaming half of the bus layer against a board held in memory, and checks the
// register words it leaves and the errors it raises. SetUp brings the layer up on a streaming FPGA
// and fills the window with a pattern that the copy test recomputes. The other streaming tests
// poke a register, call a method and peek at the result, with read hooks for bits that change or
// never settle. The self-test cases start from the fault instead: a bit is stuck in memory first,
// and Initialize has to find it.
class NandApiHs : public NandApiFixture {
 protected:
  void SetUp() override {
    NandApiFixture::SetUp();
    Make(0x0200F112);
    for (uint32_t i = 0; i < NANDHardwareAPI::HS_WINDOW_BYTES; ++i) {
      // In a byte, i * 7 repeats every 256 steps; the i >> 8 term tells those blocks apart. Offset
      // 0x000 holds 0x00 and 0x100 holds 0x01, so a copy from the wrong block is noticed.
      bus.Poke(Map::kHsWindow + i, 1, static_cast<uint8_t>(i * 7 + (i >> 8)));
    }
  }
  // Must stay the same formula as the fill in SetUp. It does not wrap by itself, so callers reduce
  // i modulo 0x4800 first.
  uint8_t WindowByte(uint32_t i) const { return static_cast<uint8_t>(i * 7 + (i >> 8)); }
};

TEST_F(NandApiHs, WindowCopyWrapsAtItsEnd) {
  // {12, 0x4804} starts past the end and must act like offset 4. {0x4808, 0x47F8} takes 8 bytes up
  // to the end and then a whole window.
  struct Case {
    uint32_t n, offset;
  } cases[] = {{8, 0x47FC}, {16, 0}, {0x4800, 0x100}, {12, 0x4800 + 4}, {0x4808, 0x47F8}};
  for (const Case& c : cases) {
    std::vector<uint8_t> dest(c.n + 4, 0xEE);
    api->HS_CopyBRAMBuffer(dest.data(), c.n, c.offset, false);
    for (uint32_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(dest[i], WindowByte((c.offset + i) % 0x4800))
          << "n " << c.n << " offset " << c.offset << " i " << i;
    }
    EXPECT_EQ(dest[c.n], 0xEE);
  }
  // Offset 0x47FC and 8 bytes: the window's last word, then its first.
  std::vector<uint8_t> dest(8);
  bus.log.clear();
  bus.trace = true;
  // With true as the last argument the byte count goes to both length registers before any data is
  // read. 0x47FC + 4 reaches the end at 0x4800, so the 8 bytes split into two block reads of 4.
  api->HS_CopyBRAMBuffer(dest.data(), 8, 0x47FC, true);
  bus.trace = false;
  const std::vector<Access> expected = {{'W', 4, Map::kHsLen1, 8},
                                        {'W', 4, Map::kHsLen2, 8},
                                        {'r', 0, Map::kHsWindow + 0x47FC, 4},
                                        {'r', 0, Map::kHsWindow, 4}};
  EXPECT_EQ(bus.log, expected);

  EXPECT_EQ(Raised([&] { api->HS_CopyBRAMBuffer(dest.data(), 6, 0, false); }).text,
            "assert failed: (nBytes%4)==0");
  EXPECT_EQ(Raised([&] { api->HS_CopyBRAMBuffer(dest.data(), 8, 2, false); }).text,
            "assert failed: (byte_addr%4)==0");
}

TEST_F(NandApiHs, StartOpSetsLengthsAndStartsTheOperation) {
  // The second flag adds 0x20000000 to the count. On a 16-bit bus the page length is given in
  // words: 1056 enters the count unchanged but the length registers doubled, as 2112. The ERASE
  // row passes 0x12345 and the count keeps 0x2345, without bit 16.
  struct Case {
    AlgorithmTypes::DEV_OP_E op;
    uint32_t width;
    bool modeA, setLength, second;
    uint32_t cmd, count, len2, pageLen;  // pageLen register, 0: untouched
  } cases[] = {
      {AlgorithmTypes::PROGRAM, 8, false, true, false, 0x100, 2112, 0x100, 2112},
      {AlgorithmTypes::VERIFY, 16, true, true, true, 0x200, 0x20000000u | 1056, 0x80, 2112},
      {AlgorithmTypes::BLANK_CHECK, 16, false, false, false, 0x400, 1056, 0x80, 0},
      {AlgorithmTypes::ERASE, 8, false, false, true, 0, 0x20000000u | 0x2345, 0x100, 0},
  };
  for (const Case& c : cases) {
    const NAND_API_PARMS parms{1056, 5, c.width, 0, 1, 0};
    api->SM_InitNandParameters(&parms);
    // Cleared for each row, so that a 0 in the length registers really means untouched and no
    // command carries over.
    bus.Poke32(Map::kCmd, 0);
    bus.Poke32(Map::kHsLen1, 0);
    bus.Poke32(Map::kHsLen2, 0);
    const uint32_t pageLen = c.width == 16 ? 1056 : (c.op == AlgorithmTypes::ERASE ? 0x12345 : 2112);
    // The block-RAM offset is reduced modulo the window, then halved on a 16-bit bus.
    api->HS_StartOp(c.op, pageLen, 0x4800 * 3 + 0x100, c.modeA, c.setLength, c.second);
    EXPECT_EQ(bus.Peek32(Map::kCmd), c.cmd) << c.op;
    EXPECT_EQ(bus.Peek32(Map::kCount), c.count) << c.op;
    EXPECT_EQ(bus.Peek32(Map::kLen2), c.len2) << c.op;
    EXPECT_EQ(bus.Peek32(Map::kHsLen1), c.pageLen) << c.op;
    EXPECT_EQ(bus.Peek32(Map::kHsLen2), c.pageLen) << c.op;
  }
  // With 0x02 in the command register the layer counts as busy. The refused start must leave that
  // value alone, with no start bit merged in.
  bus.Poke32(Map::kCmd, 0x02);
  sim::HostError e = Raised([&] { api->HS_StartOp(AlgorithmTypes::PROGRAM, 10, 0, true, true, false); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "HS_StartOp: SM is busy!");
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0x02u);
}

TEST_F(NandApiHs, MultiplexerAndInputSelectRefuseUnknownSettings) {
  // The setting sits in the top two bits: 2 << 30 is 0x80000000 and replaces the old 0x40000000,
  // while bit 0 has to survive.
  bus.Poke32(Map::kHsCtrl, 0x40000001u);
  api->HS_SetBRAM_Mux(2);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x80000001u);
  api->HS_SetBRAM_Mux(0);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x00000001u);
  for (int m : {1, 3, -1}) {
    sim::HostError e = Raised([&] { api->HS_SetBRAM_Mux(m); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: false");
  }
  api->HS_DataInputSel(1);
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0x20000u);
  api->HS_DataInputSel(0);
  EXPECT_EQ(bus.Peek32(Map::kCmd), 0u);
  EXPECT_EQ(Raised([&] { api->HS_DataInputSel(2); }).text, "assert failed: false");
}

TEST_F(NandApiHs, MassStorageControl) {
  bus.Poke32(Map::kHsCtrl, 0x00000001u);
  // The page count is stored less one from bit 24 up: 5 gives 0x04000000, 16 gives 0x0F000000. The
  // load also sets 0x20000, which plain memory never clears, so it shows up in the later values
  // too.
  api->SD_MassStorageLoad(5);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x04020001u);
  api->SD_MassStorageSetNumPages(16);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x0F020001u);
  bus.Poke32(Map::kHsCtrl, 0);
  // A bool picks a buffer rather than a page count: true sets 0x4000, false clears it.
  api->SD_MassStorageLoad(true);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x24000u);
  EXPECT_EQ(api->HS_MassStorageGetCurrentBRAMBuffer(), 1);
  api->SD_MassStorageLoad(false);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x20000u);
  EXPECT_EQ(api->HS_MassStorageGetCurrentBRAMBuffer(), 0);
  api->HS_MassStorageSetAddrWrapMode(1);
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x820000u);
  api->HS_Reset();  // wrap off, switch masks reset, 16 pages
  EXPECT_EQ(bus.Peek32(Map::kHsCtrl), 0x0F020000u);

  bus.Poke32(Map::kHsCtrl, 0x400);
  sim::HostError e = Raised([&] { api->SD_MassStorageLoad(2); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_FALSE(e.has_text);
}

TEST_F(NandApiHs, WaitDoneRaisesOnTimeOutAndOnEachErrorBit) {
  // 0x4000 is the buffer number, not an error. 0x800, 0x1000 and 0x2000 raise on the first read.
  // 0x400 means busy, and as the hook returns the stored value unchanged, the wait gives up after
  // 750000 reads.
  struct Case {
    uint32_t status;
    bool raises;
  } cases[] = {{0x0, false}, {0x4000, false}, {0x800, true}, {0x1000, true}, {0x2000, true}, {0x400, true}};
  for (const Case& c : cases) {
    bus.Poke32(Map::kHsCtrl, c.status);
    uint32_t reads = 0;
    bus.onRead[Map::kHsCtrl] = [&](uint32_t v) {
      ++reads;
      return v;
    };
    if (c.raises) {
      sim::HostError e = Raised([&] { api->SD_MassStorageWaitDone(); });
      EXPECT_EQ(e.code, 553u) << std::hex << c.status;
      EXPECT_FALSE(e.has_text);
    } else {
      EXPECT_NO_THROW(api->SD_MassStorageWaitDone());
    }
    EXPECT_EQ(reads, c.status == 0x400 ? 750000u : 1u) << std::hex << c.status;
    // The hook refers to this round's counter, so it must be gone before the round ends.
    bus.onRead.erase(Map::kHsCtrl);
  }
}

TEST_F(NandApiHs, BufferAddressIsWrittenDoubledAndCheckedBack) {
  api->HS_MassStorageSetBRAMAddr(0x1234);
  EXPECT_EQ(bus.Peek32(Map::kHsAddr), 0x2468u);
  // The low three bits read back as status.
  bus.onRead[Map::kHsAddr] = [](uint32_t v) { return v | 0x5; };
  // 0x10 is written as 0x20 and reads back as 0x25; without the three status bits that is 0x20
  // again and passes.
  EXPECT_NO_THROW(api->HS_MassStorageSetBRAMAddr(0x10));

  bus.Poke32(Map::kHsCtrl, 0x400);
  EXPECT_EQ(Raised([&] { api->HS_MassStorageSetBRAMAddr(1); }).text, "SM_BUSY\n");
  // Busy appearing after the write: the number of the check that saw it.
  bus.Poke32(Map::kHsCtrl, 0);
  int ctrlReads = 0;
  // Three idle reads let the call get past its check before the write; the fourth shows busy
  // during the polling that follows.
  bus.onRead[Map::kHsCtrl] = [&](uint32_t v) { return ++ctrlReads >= 4 ? v | 0x400 : v; };
  EXPECT_EQ(Raised([&] { api->HS_MassStorageSetBRAMAddr(1); }).text, "SM_BUSY: i=002\n");
  bus.onRead.erase(Map::kHsCtrl);
  // An address that never shows.
  uint32_t addrReads = 0;
  // 0x40 is written as 0x80, which differs from the answer 0 above the status bits, so the polling
  // runs out of tries. The busy hook had to be removed first, or the call would stop on busy
  // instead.
  bus.onRead[Map::kHsAddr] = [&](uint32_t) {
    ++addrReads;
    return 0u;
  };
  sim::HostError e = Raised([&] { api->HS_MassStorageSetBRAMAddr(0x40); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "i=10000\n");
  EXPECT_EQ(addrReads, 10000u);
}

// ---- Self-tests ----

struct StuckCase {
  const char* name;
  uint32_t version;
  uint32_t addr;
  // Bits in mask are held at value's bits; a mask of 0 injects no fault.
  uint8_t mask, value;
  std::string text;  // "": passes
};

class NandApiSelfTest : public NandApiFixture, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(NandApiSelfTest, StuckBitIsCaught) {
  const StuckCase& c = GetParam();
  bus.Poke16(Map::kAux7, 0x0123);
  bus.Poke16(Map::kDutAddr0 + 4, 0x4567);
  bus.StickBits(c.addr, c.mask, c.value);
  const uint32_t bufs = static_cast<uint32_t>(host.LiveBuffers());
  if (c.text.empty()) {
    Make(c.version);
  } else {
    sim::HostError e = Raised([&] { Make(c.version); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, c.text);
  }
  // The test's buffer is given back and the registers it used are restored; the block RAM and
  // the address registers are left clear.
  EXPECT_EQ(host.LiveBuffers(), bufs);
  EXPECT_TRUE(host.BufferErrors().empty());
  if (c.addr != Map::kAux7 + 1) {
    EXPECT_EQ(bus.Peek16(Map::kAux7), 0x0123);
  }
  // A stuck register cannot be restored: with 0x10 stuck at 1 in the low byte, 0x4567 can only
  // read as 0x4577.
  if (c.addr != Map::kDutAddr0 + 5) {
    EXPECT_EQ(bus.Peek16(Map::kDutAddr0 + 4), 0x4567);
  }
  // The mask forgives the top bit of each byte, because the AddressRegisters row sticks one at 1
  // in register 15 (offset 0x3C), where no clearing can remove it.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus.Peek32(Map::kAddrRegs + 4 * i) & ~0x80808080u, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NandApiSelfTest,
    ::testing::Values(
        StuckCase{"Clean", 0x0400F110, Map::kBase + 0xF000, 0, 0, ""},
        StuckCase{"CleanStreaming", 0x0200F112, Map::kBase + 0xF000, 0, 0, ""},
        // Register test codes: 1 compare value, 2..5 DUT 1..4 address, 6 substitution, 7 auxiliary.
        StuckCase{"CompareValue", 0x0400F110, Map::kCompValue, 0x01, 0x00,
                  "FPGARegisterTest failed - code 1"},
        StuckCase{"Dut3Address", 0x0400F110, Map::kDutAddr0 + 5, 0x10, 0x10,
                  "FPGARegisterTest failed - code 4"},
        StuckCase{"Substitution", 0x0400F110, Map::kAux7, 0x80, 0x00, "FPGARegisterTest failed - code 6"},
        StuckCase{"Auxiliary", 0x0400F110, Map::kAux9 + 1, 0x04, 0x04, "FPGARegisterTest failed - code 7"},
        // The auxiliary register holds only its low byte: its upper byte is not compared.
        StuckCase{"AuxiliaryUpper", 0x0400F110, Map::kAux9, 0xFF, 0x00, ""},
        // Block RAM: the ramp finds a bit stuck at 1 anywhere it writes.
        StuckCase{"BramRamp", 0x0400F110, Map::kBram + 0x777, 0x20, 0x20,
                  "Reset to solve: BRAM failed - code 2"},
        StuckCase{"SecondBramRamp", 0x0400F110, Map::kBram2 + 0x1FFF, 0x01, 0x01,
                  "Reset to solve: BRAM failed - code 2"},
        StuckCase{"StreamingRamp", 0x0200F112, Map::kHsBram + 0x23FF, 0x02, 0x02,
                  "Reset to solve: BRAM failed - code 2"},
        // Word 0 is always 0 in the ramp; a bit stuck at 0 there is found by the copy test.
        StuckCase{"BramCopy", 0x0400F110, Map::kBram, 0x80, 0x00, "Reset to solve: BRAM failed - code 50"},
        StuckCase{"StreamingCopy", 0x0200F112, Map::kHsBram, 0x80, 0x00,
                  "Reset to solve: BRAM failed - code 3"},
        StuckCase{"AddressRegisters", 0x0400F110, Map::kAddrRegs + 0x3C, 0x80, 0x80,
                  "Reset to solve: BRAM failed - code 51"},
        StuckCase{"SecondBramCopy", 0x0400F110, Map::kBram2, 0x80, 0x00,
                  "Reset to solve: BRAM failed - code 52"},
        // Revisions up to 3 have no separate second buffer to test.
        StuckCase{"NoSecondBram", 0x0300F110, Map::kBram2, 0x80, 0x00, ""}),
    [](const ::testing::TestParamInfo<StuckCase>& i) { return std::string(i.param.name); });

TEST_F(NandApiFixture, BlockRamTestNeedsItsBuffer) {
  NANDHardwareAPI& a = Make(0x0400F110);
  // Armed only after Make, since Initialize needs a buffer for its own block-RAM test.
  host.FailMemBufGetAt(1);
  sim::HostError e = Raised([&] { a.FPGATest_BRAM(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "No Enough Memory!");
  EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST_F(NandApiFixture, SelfTestPatternsAreFixed) {
  // The first writes of the register test: alternating bits to the seven registers.
  bus.Poke32(Map::kVersion, 0x0400F110);
  bus.trace = true;
  NANDHardwareAPI a;
  a.Initialize(&host, false);
  bus.trace = false;
  std::vector<Access> firstWrites;
  for (const Access& x : bus.log) {
    // Fourteen writes are two passes over seven registers. Reads and 32-bit writes in between are
    // skipped, so only the order of the 16-bit writes is fixed here.
    if (x.kind == 'W' && x.width == 2 && firstWrites.size() < 14) firstWrites.push_back(x);
  }
  // Neighbouring registers get opposite patterns and the second pass inverts them, so each tested
  // bit is written both as 0 and as 1. The last register gets only its low byte, 0x0055 and then
  // 0x00AA.
  const std::vector<Access> expected = {
      {'W', 2, Map::kCompValue, 0x5555},    {'W', 2, Map::kDutAddr0, 0xAAAA},
      {'W', 2, Map::kDutAddr0 + 2, 0x5555}, {'W', 2, Map::kDutAddr0 + 4, 0xAAAA},
      {'W', 2, Map::kDutAddr0 + 6, 0x5555}, {'W', 2, Map::kAux7, 0xAAAA},
      {'W', 2, Map::kAux9, 0x0055},         {'W', 2, Map::kCompValue, 0xAAAA},
      {'W', 2, Map::kDutAddr0, 0x5555},     {'W', 2, Map::kDutAddr0 + 2, 0xAAAA},
      {'W', 2, Map::kDutAddr0 + 4, 0x5555}, {'W', 2, Map::kDutAddr0 + 6, 0xAAAA},
      {'W', 2, Map::kAux7, 0x5555},         {'W', 2, Map::kAux9, 0x00AA},
  };
  EXPECT_EQ(firstWrites, expected);
}

}  // namespace
}  // namespace nandapi_test
