// SimNand driven through its bus-side interface, the way the board drives it: one call per cycle,
// waiting for ready on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bus/Clock.h"
#include "sim/nand/SimNand.h"

namespace {

using sim::READ_FORM_E;
using sim::SimNand;
using sim::SimNandConfig;

// Issues whole device operations as sequences of cycles.
class Driver {
 public:
  // runs: the address cycles of an operation go to the device as one run.
  explicit Driver(SimNand& nand, bool runs = false) : m_Nand(nand), m_Cfg(nand.Config()), m_Runs(runs) {}

  // Selects the die that holds `block` and answers the die-relative row of block/page.
  uint32_t Select(uint32_t block, uint32_t page) {
    // Rows count from the die's first block, not from the start of the package. With 4 pages per
    // block and a die starting at block 8, block 9 page 2 gives (9 - 8) * 4 + 2 = 6.
    uint32_t row = 0xFFFFFFFF;
    for (uint32_t d = 0; d < m_Nand.DieCount(); ++d) {
      const auto& die = m_Cfg.m_Dies[d];
      const bool mine = block >= die.m_FirstBlock && block <= die.m_LastBlock;
      // Dies that do not hold the block are switched off explicitly, so a selection left by an
      // earlier operation cannot take part in the next one. The selection stays in force until it
      // is changed, and the cycles that follow rely on it.
      m_Nand.ChipEnable(d, mine);
      if (mine) row = (block - die.m_FirstBlock) * m_Cfg.m_PagesPerBlock + page;
    }
    // EXPECT does not stop the test, so after a bad block number the caller goes on with the
    // sentinel as its row.
    EXPECT_NE(row, 0xFFFFFFFFu) << "no die holds block " << block;
    return row;
  }
  // Sends the column first, then the row, each low byte first. Column 1055 (0x041F) in two cycles
  // goes out as 0x1F, 0x04. Bits beyond the configured cycle count are dropped without notice, so
  // one column cycle reaches no further than word 255.
  void Address(uint32_t col, uint32_t row) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < m_Cfg.m_ColumnCycles; ++i) bytes.push_back(static_cast<uint8_t>(col >> (8 * i)));
    for (uint32_t i = 0; i < m_Cfg.m_RowCycles; ++i) bytes.push_back(static_cast<uint8_t>(row >> (8 * i)));
    Cycles(bytes);
  }
  // Erase takes a row without a column; sending column cycles here would shift the row bytes.
  void RowAddress(uint32_t row) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < m_Cfg.m_RowCycles; ++i) bytes.push_back(static_cast<uint8_t>(row >> (8 * i)));
    Cycles(bytes);
  }
  // Both branches must have the same effect on the device. AddressRunsAndSingleCyclesAgree
  // compares them.
  void Cycles(const std::vector<uint8_t>& bytes) {
    if (m_Runs) {
      m_Nand.AddressRun(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else {
      for (uint8_t b : bytes) m_Nand.AddressCycle(b);
    }
  }
  // Polls the status as the algorithm does, advancing the clock 1 us per poll. Answers the final
  // status word; fails the test when the device never becomes ready.
  uint16_t WaitReady(uint32_t max_polls = 10'000) {
    // Leaves the device in status output, so a caller that wants page data must send a read
    // command again afterwards. Each poll is also a data output cycle and shows up in the counters
    // and the trace.
    m_Nand.CommandCycle(0x70);
    for (uint32_t i = 0; i < max_polls; ++i) {
      const uint16_t status = m_Nand.DataOut();
      // Checked before the clock moves: a device that is already ready costs no virtual time. The
      // default limit covers 10,000 * 1 us = 10 ms, enough for the build device's 2 ms erase.
      if (status & 0x40) return status;
      plat::VClock::AdvanceNs(1000);
    }
    ADD_FAILURE() << "device stays busy";
    // A ready status has bit 6 set, so 0 cannot be mistaken for one and a caller comparing it with
    // an expected status fails too.
    return 0;
  }
  // Starts a page read and waits; data output is then at `col` (or at the spare area's `col`
  // for the one-command spare read).
  void StartRead(uint32_t block, uint32_t page, uint32_t col, bool spare_cmd = false) {
    // The die has to be selected before the command cycle, because a die takes no notice of cycles
    // while its chip enable is off.
    const uint32_t row = Select(block, page);
    m_Nand.CommandCycle(spare_cmd ? 0x50 : 0x00);
    Address(col, row);
    // In the two-command form 0x30 starts the array read. In the one-command form the last address
    // cycle has already started it, and 0x30 would be counted as an unknown command.
    if (m_Cfg.m_ReadForm == READ_FORM_E::TWO_COMMAND) m_Nand.CommandCycle(0x30);
    WaitReady();
    // WaitReady switched the output to status. The read command without an address switches it
    // back to the page data and keeps the column; without it the caller would read status words.
    m_Nand.CommandCycle(spare_cmd ? 0x50 : 0x00);
  }
  std::vector<uint16_t> Read(uint32_t block, uint32_t page, uint32_t col, uint32_t n,
                             bool spare_cmd = false) {
    StartRead(block, page, col, spare_cmd);
    return Out(n);
  }
  std::vector<uint16_t> Out(uint32_t n) {
    std::vector<uint16_t> words(n);
    // Each output cycle moves the device on by one word, so the order of these calls is the order
    // of the words.
    for (uint16_t& w : words) w = m_Nand.DataOut();
    return words;
  }
  // Answers the status after the program (bit 0 = failed).
  uint16_t Program(uint32_t block, uint32_t page, const std::vector<uint16_t>& words, uint32_t col = 0) {
    // Data words enter from `col` upwards after the address, and the array is programmed only on
    // 0x10, which also starts the busy time.
    const uint32_t row = Select(block, page);
    m_Nand.CommandCycle(0x80);
    Address(col, row);
    for (uint16_t w : words) m_Nand.DataIn(w);
    m_Nand.CommandCycle(0x10);
    return WaitReady();
  }
  uint16_t Erase(uint32_t block) {
    // Page 0 gives the first row of the block; the erase acts on the whole block.
    const uint32_t row = Select(block, 0);
    m_Nand.CommandCycle(0x60);
    RowAddress(row);
    m_Nand.CommandCycle(0xD0);
    return WaitReady();
  }
  // Needs no wait, as the id words are available right after the address cycle. A die index beyond
  // the last one leaves every chip enable off.
  std::vector<uint16_t> ReadId(uint32_t die, uint32_t n) {
    for (uint32_t d = 0; d < m_Nand.DieCount(); ++d) m_Nand.ChipEnable(d, d == die);
    m_Nand.CommandCycle(0x90);
    m_Nand.AddressCycle(0x00);
    return Out(n);
  }

 private:
  // The driver keeps references to the device and its configuration, so the device must outlive
  // it.
  SimNand& m_Nand;
  const SimNandConfig& m_Cfg;
  bool m_Runs;
};

struct Geometry {
  // Becomes the suffix of the test name, so it must be unique within a table and made of letters,
  // digits and underscores.
  const char* m_Name;
  uint32_t m_Width;
  uint32_t m_Dies;
  READ_FORM_E m_Form;
  uint32_t m_ColumnCycles;
  uint32_t m_RowCycles;
};

// Covers both widths, both read forms and one or two dies. A single column cycle is enough here
// because the small page has 72 words, well below 256.
const Geometry kGeometries[] = {
    {"x16_two_command", 16, 1, READ_FORM_E::TWO_COMMAND, 2, 2},
    {"x8_two_command", 8, 1, READ_FORM_E::TWO_COMMAND, 2, 2},
    {"x8_one_command_1col_2row", 8, 1, READ_FORM_E::ONE_COMMAND, 1, 2},
    {"x16_one_command_2col_3row", 16, 1, READ_FORM_E::ONE_COMMAND, 2, 3},
    {"x16_two_dies", 16, 2, READ_FORM_E::TWO_COMMAND, 2, 2},
    {"x8_two_dies_one_command", 8, 2, READ_FORM_E::ONE_COMMAND, 1, 3},
};

// Expected data is kept as plain words and converted at the point of comparison: OnBus for what a
// data cycle returns, Bytes for inspection and dumps. Mixing the two forms fails on x8, where the
// bus adds 0xFF in the upper byte.
class SimNandGeometry : public ::testing::TestWithParam<Geometry> {
 protected:
  SimNandConfig MakeConfig() const {
    const Geometry& g = GetParam();
    return SimNandConfig::Small(g.m_Width, g.m_Dies, g.m_Form, g.m_ColumnCycles, g.m_RowCycles);
  }
  uint16_t Mask() const { return GetParam().m_Width == 8 ? 0x00FF : 0xFFFF; }
  // What the bus shows for a stored word: x8 reads 0xFF in the upper byte.
  uint16_t OnBus(uint16_t w) const {
    // The stored word 0x1234 appears as 0xFF34 on an x8 device and unchanged on x16.
    return GetParam().m_Width == 8 ? static_cast<uint16_t>(0xFF00 | (w & 0xFF)) : w;
  }
  std::vector<uint16_t> Pattern(uint32_t n, uint16_t seed) const {
    std::vector<uint16_t> words(n);
    // The step is odd in its low byte as well, so the 72 words of a page all differ, even when
    // masked to 8 bits, and a read that starts at the wrong column is noticed. Seed 0x1234 gives
    // 0x1234, 0x4D51 and so on; on x8 0x34, 0x51.
    for (uint32_t k = 0; k < n; ++k) words[k] = static_cast<uint16_t>((seed + k * 0x3B1D) & Mask());
    return words;
  }
  std::vector<uint16_t> OnBus(const std::vector<uint16_t>& words) const {
    std::vector<uint16_t> out;
    for (uint16_t w : words) out.push_back(OnBus(w));
    return out;
  }
  // The page in byte form as the inspection and the dump give it.
  std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) const {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
      // x16 words go high byte first: 0x1234 becomes 0x12, 0x34. On x8 the same word leaves just
      // 0x34.
      if (GetParam().m_Width == 16) out.push_back(static_cast<uint8_t>(w >> 8));
      out.push_back(static_cast<uint8_t>(w));
    }
    return out;
  }
  uint16_t Ready() const { return OnBus(0xE0); }  // ready, not protected, passed
  // Must match the page that SimNandConfig::Small builds: 64 main words followed by 8 spare words,
  // so spare word s lies at column 64 + s.
  uint32_t PageWords() const { return 72; }
  uint32_t MainWords() const { return 64; }
};

TEST_P(SimNandGeometry, ErasedDeviceReadsAllOnesAndHoldsNoPages) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  EXPECT_EQ(nand.StoredPages(), 0u);
  EXPECT_EQ(drv.Read(5, 2, 0, PageWords()), std::vector<uint16_t>(PageWords(), 0xFFFF));
  EXPECT_EQ(nand.PageBytes(5, 2), std::vector<uint8_t>(nand.Config().PageBytes(), 0xFF));
  EXPECT_FALSE(nand.PageProgrammed(5, 2));
}

TEST_P(SimNandGeometry, ProgramOnlyClearsBits) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x5A5A);
  const std::vector<uint16_t> b = Pattern(PageWords(), 0x0F0F);
  std::vector<uint16_t> both(PageWords());
  // A program can turn ones into zeros but not back, so two programs leave the AND of their data.
  // For the first word on x16, 0x5A5A & 0x0F0F = 0x0A0A.
  for (uint32_t k = 0; k < PageWords(); ++k) both[k] = a[k] & b[k];

  EXPECT_EQ(drv.Program(3, 1, a), Ready());
  EXPECT_EQ(drv.Read(3, 1, 0, PageWords()), OnBus(a));
  EXPECT_EQ(drv.Program(3, 1, b), Ready());
  EXPECT_EQ(drv.Read(3, 1, 0, PageWords()), OnBus(both));
  EXPECT_EQ(nand.PageBytes(3, 1), Bytes(both));
  EXPECT_EQ(nand.PageProgramCount(3, 1), 2u);
  EXPECT_EQ(nand.BlockProgramCount(3), 2u);
  // Stored pages are counted by content held, not by operations: two programs of the same page
  // still make one.
  EXPECT_EQ(nand.StoredPages(), 1u);
  // Programming all ones changes nothing and needs no memory.
  EXPECT_EQ(drv.Program(3, 2, std::vector<uint16_t>(PageWords(), 0xFFFF)), Ready());
  EXPECT_EQ(nand.StoredPages(), 1u);
  // Whether a page was programmed is tracked apart from its contents, so an all-ones program is
  // remembered although nothing is stored.
  EXPECT_TRUE(nand.PageProgrammed(3, 2));
}

TEST_P(SimNandGeometry, ProgramStartsAtTheColumnAndLeavesTheRestErased) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> spare = Pattern(8, 0x1234);
  // Column 64 is the first spare word, so the 8 words fill the spare area exactly and the main
  // area has to stay 0xFF.
  EXPECT_EQ(drv.Program(7, 3, spare, MainWords()), Ready());
  std::vector<uint16_t> want(PageWords(), 0xFFFF);
  std::copy(spare.begin(), spare.end(), want.begin() + MainWords());
  EXPECT_EQ(nand.PageBytes(7, 3), Bytes(want));
}

TEST_P(SimNandGeometry, EraseGivesAllOnes) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x1111);
  drv.Program(9, 0, a);
  // The first and the last page of the block are programmed, so an erase that clears a single page
  // is caught.
  drv.Program(9, 3, a);
  drv.Program(10, 0, a);
  EXPECT_EQ(drv.Erase(9), Ready());
  EXPECT_EQ(drv.Read(9, 0, 0, PageWords()), std::vector<uint16_t>(PageWords(), 0xFFFF));
  EXPECT_EQ(drv.Read(9, 3, 0, PageWords()), std::vector<uint16_t>(PageWords(), 0xFFFF));
  EXPECT_EQ(drv.Read(10, 0, 0, PageWords()), OnBus(a));  // the next block keeps its data
  EXPECT_EQ(nand.BlockEraseCount(9), 1u);
  EXPECT_EQ(nand.BlockEraseCount(10), 0u);
  EXPECT_FALSE(nand.PageProgrammed(9, 0));
  // This history survives the erase, unlike PageProgrammed, which starts afresh.
  EXPECT_TRUE(nand.PageEverProgrammed(9, 0));
  EXPECT_EQ(nand.StoredPages(), 1u);
  EXPECT_EQ(nand.Stats().m_BlockErases, 1u);
}

TEST_P(SimNandGeometry, ReadColumnSelectsTheStartWordAndSpareRead) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x2468);
  drv.Program(4, 2, a);
  const std::vector<uint16_t> spare(a.begin() + MainWords(), a.end());
  // Spare read: column = main words; sequential output advances; past the end all ones.
  std::vector<uint16_t> got = drv.Read(4, 2, MainWords(), 10);
  // Ten words from column 64 cover the 8 spare words and two positions beyond the page, which must
  // read as ones and not wrap to the start.
  EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 8), OnBus(spare));
  EXPECT_EQ(got[8], 0xFFFF);
  EXPECT_EQ(got[9], 0xFFFF);
  EXPECT_EQ(drv.Read(4, 2, 5, 3), OnBus(std::vector<uint16_t>(a.begin() + 5, a.begin() + 8)));
  if (GetParam().m_Form == READ_FORM_E::ONE_COMMAND) {
    // 0x50 addresses the spare area: its column counts from the first spare word.
    EXPECT_EQ(drv.Read(4, 2, 2, 6, true), OnBus(std::vector<uint16_t>(spare.begin() + 2, spare.end())));
  }
}

TEST_P(SimNandGeometry, StatusThenReadCommandResumesOutputWhereItLeftOff) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x7777);
  drv.Program(2, 1, a);
  // Three words are taken, so the device stands at word 3 when the status command interrupts the
  // output.
  std::vector<uint16_t> got = drv.Read(2, 1, 0, 3);
  nand.CommandCycle(0x70);
  EXPECT_EQ(nand.DataOut(), Ready());
  nand.CommandCycle(0x00);
  const std::vector<uint16_t> more = drv.Out(3);
  got.insert(got.end(), more.begin(), more.end());
  EXPECT_EQ(got, OnBus(std::vector<uint16_t>(a.begin(), a.begin() + 6)));
  if (GetParam().m_Form == READ_FORM_E::TWO_COMMAND) {
    // 0x00 0x30 with no new address reads the same page again from its column.
    nand.CommandCycle(0x00);
    // The earlier resume kept the running position. Here 0x30 starts a new read from the latched
    // column 0, so the next words are 0 and 1 and not 6 and 7.
    nand.CommandCycle(0x30);
    drv.WaitReady();
    nand.CommandCycle(0x00);
    EXPECT_EQ(drv.Out(2), OnBus(std::vector<uint16_t>(a.begin(), a.begin() + 2)));
  }
}

TEST_P(SimNandGeometry, StatusBitsReadyFailAndWriteProtect) {
  SimNand nand(MakeConfig());
  // The fields are block, page and count; a count of 0 makes the fault permanent.
  nand.AddProgramFault({6, 1, 0});
  Driver drv(nand);
  drv.Select(0, 0);
  nand.CommandCycle(0x70);
  EXPECT_EQ(nand.DataOut(), Ready());
  // Busy: bit 6 low, the fail bit not yet valid.
  drv.Select(6, 1);
  // The die was selected just before, as 0x80 must reach it. The Select in the address argument
  // below picks the same die again and supplies the row.
  nand.CommandCycle(0x80);
  drv.Address(0, drv.Select(6, 1));
  nand.DataIn(0x0000);
  nand.CommandCycle(0x10);
  // After 0x10 the device puts out its status without a 0x70. Only bit 7 is set: not protected,
  // still busy.
  EXPECT_EQ(nand.DataOut(), OnBus(0x80));
  EXPECT_EQ(drv.WaitReady(), OnBus(0xE1));  // ready, failed
  EXPECT_FALSE(nand.PageProgrammed(6, 1));
  EXPECT_EQ(nand.Stats().m_ProgramFailures, 1u);
  // The next good program clears the fail bit.
  EXPECT_EQ(drv.Program(6, 2, {0x0000}), Ready());

  // Write protect: program and erase fail at once, bit 7 low, the array is unchanged.
  const std::vector<uint8_t> before = nand.PageBytes(6, 2);
  nand.SetWriteProtect(true);
  drv.Select(6, 3);
  nand.CommandCycle(0x70);
  // 0xE0 without bit 7 is 0x60; a refused operation then adds the fail bit and gives 0x61.
  EXPECT_EQ(nand.DataOut(), OnBus(0x60));
  nand.CommandCycle(0x80);
  drv.Address(0, drv.Select(6, 3));
  nand.DataIn(0x0000);
  nand.CommandCycle(0x10);
  // A refused program takes no busy time, so the device is ready although the clock has not moved.
  EXPECT_TRUE(nand.Ready());
  EXPECT_EQ(nand.DataOut(), OnBus(0x61));
  EXPECT_EQ(drv.Erase(6), OnBus(0x61));
  EXPECT_EQ(nand.PageBytes(6, 2), before);
  EXPECT_FALSE(nand.PageProgrammed(6, 3));
  EXPECT_EQ(nand.BlockEraseCount(6), 0u);
  // One program and one erase were refused. Refused erases are counted here and not in the block's
  // erase count, which stays 0.
  EXPECT_EQ(nand.Stats().m_WriteProtected, 2u);
  nand.SetWriteProtect(false);
  EXPECT_EQ(drv.Erase(6), Ready());
}

TEST_P(SimNandGeometry, ReadIdAnswersEachDieItsWords) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  for (uint32_t d = 0; d < nand.DieCount(); ++d) {
    // The second id word differs per die (0x00B1, 0x00B2), so an answer from the wrong die is
    // noticed.
    const uint16_t id2 = static_cast<uint16_t>(0x00B1 + d);
    // After the last word the sequence starts again.
    EXPECT_EQ(drv.ReadId(d, 4), (std::vector<uint16_t>{OnBus(0x0001), OnBus(id2), OnBus(0x0001), OnBus(id2)}))
        << "die " << d;
    EXPECT_EQ(nand.DieCePin(d), 8 + d);
  }
  // With no chip enable active nothing drives the bus.
  for (uint32_t d = 0; d < nand.DieCount(); ++d) nand.ChipEnable(d, false);
  nand.CommandCycle(0x90);
  nand.AddressCycle(0x00);
  // An undriven bus reads as all ones, on x8 and x16 alike.
  EXPECT_EQ(nand.DataOut(), 0xFFFF);
  // A wrong device.
  nand.SetIdWords(0, {0x00EC, 0x00DA});
  EXPECT_EQ(drv.ReadId(0, 2), (std::vector<uint16_t>{OnBus(0x00EC), OnBus(0x00DA)}));
}

struct BusyCase {
  const char* m_Name;
  // A pointer to the timing field lets one loop check four operations, each against the configured
  // time instead of a fixed number.
  uint64_t sim::SimNandTimings::*m_Time;
};

TEST_P(SimNandGeometry, BusyTimesRunOnTheVirtualClock) {
  const BusyCase cases[] = {{"read", &sim::SimNandTimings::m_ReadNs},
                            {"program", &sim::SimNandTimings::m_ProgramNs},
                            {"erase", &sim::SimNandTimings::m_EraseNs},
                            {"reset", &sim::SimNandTimings::m_ResetNs}};
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    // A fresh device per case keeps the counters at zero, which the exact counts of 1 below depend
    // on.
    SimNand nand(MakeConfig());
    Driver drv(nand);
    const uint64_t t = nand.Config().m_Timings.*c.m_Time;
    // Program waits for ready, so the operation measured next starts on an idle device.
    drv.Program(1, 0, Pattern(PageWords(), 0x4321));
    const uint32_t row = drv.Select(1, 0);
    const std::string name = c.m_Name;
    if (name == "read") {
      nand.CommandCycle(0x00);
      drv.Address(0, row);
      if (GetParam().m_Form == READ_FORM_E::TWO_COMMAND) nand.CommandCycle(0x30);
    } else if (name == "program") {
      nand.CommandCycle(0x80);
      drv.Address(0, drv.Select(2, 0));
      nand.DataIn(0);
      nand.CommandCycle(0x10);
    } else if (name == "erase") {
      nand.CommandCycle(0x60);
      drv.RowAddress(row);
      nand.CommandCycle(0xD0);
    } else {
      nand.CommandCycle(0xFF);
    }
    EXPECT_FALSE(nand.Ready());
    if (name == "read") {
      // Data is not available while busy; a command other than status or reset is ignored.
      EXPECT_EQ(nand.DataOut(), 0xFFFF);
      // This read has to come before 0x70, since status output is available while busy and would
      // not count as a data access.
      EXPECT_EQ(nand.Stats().m_DataOutWhileBusy, 1u);
      nand.CommandCycle(0x60);
      EXPECT_EQ(nand.Stats().m_CommandsWhileBusy, 1u);
    }
    nand.CommandCycle(0x70);
    EXPECT_EQ(nand.DataOut() & 0x40, 0);
    // Checks the exact end of the busy time: still busy after t - 1 ns, ready after t. Nothing
    // between the start of the operation and this line may move the clock, so WaitReady cannot be
    // used here.
    plat::VClock::AdvanceNs(t - 1);
    EXPECT_FALSE(nand.Ready());
    plat::VClock::AdvanceNs(1);
    EXPECT_TRUE(nand.Ready());
    EXPECT_EQ(nand.DataOut(), Ready());
  }
}

TEST_P(SimNandGeometry, RepeatedProgramsOfAPageAreCountedUntilErase) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  drv.Program(11, 0, {0x00FE});
  drv.Program(11, 1, {0x00FD});
  drv.Program(11, 1, {0x00FB});
  drv.Program(11, 2, {0x00F7});
  drv.Program(11, 2, {0x00EF});
  drv.Program(11, 2, {0x00DF});
  drv.Program(12, 0, {0x00BF});
  // The first program of a page after an erase is not partial; each further one is. Page 0 adds 0,
  // page 1 adds 1 and page 2 adds 2, which makes 3.
  EXPECT_EQ(nand.PartialProgramCount(), 3u);
  EXPECT_EQ(nand.BlockPartialPrograms(11), 3u);
  EXPECT_EQ(nand.BlockPartialPrograms(12), 0u);
  EXPECT_EQ(nand.PageProgramCount(11, 2), 3u);
  drv.Erase(11);
  drv.Program(11, 2, {0x0000});
  // The erase resets the page's own count but not the device total, and the program that follows
  // it is a first one again, so the total stays at 3.
  EXPECT_EQ(nand.PartialProgramCount(), 3u);
  EXPECT_EQ(nand.PageProgramCount(11, 2), 1u);
}

TEST_P(SimNandGeometry, DumpAndLoadRoundTrip) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  drv.Program(1, 2, {0x1234, 0x5678});
  drv.Program(15, 3, Pattern(PageWords(), 0x0BAD));
  const std::vector<uint8_t> dump = nand.Dump();
  ASSERT_EQ(dump.size(), nand.Config().DeviceBytes());
  // Page order, main area then spare; x16 words high byte first.
  const size_t at = (1 * 4 + 2) * nand.Config().PageBytes();
  // Block 1 page 2 is page 6 of the device. That is byte 6 * 144 = 864 on x16 and 6 * 72 = 432 on
  // x8.
  if (GetParam().m_Width == 16) {
    EXPECT_EQ(std::vector<uint8_t>(dump.begin() + at, dump.begin() + at + 4),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  } else {
    EXPECT_EQ(std::vector<uint8_t>(dump.begin() + at, dump.begin() + at + 2),
              (std::vector<uint8_t>{0x34, 0x78}));
  }
  // The last byte of the page before, which was not programmed; it shows that the data does not
  // start too early.
  EXPECT_EQ(dump[at - 1], 0xFF);

  SimNand copy(MakeConfig());
  ASSERT_TRUE(copy.Load(dump.data(), dump.size()));
  EXPECT_EQ(copy.Dump(), dump);
  // Loading a full dump stores just the two pages with data; blank pages take no memory here
  // either.
  EXPECT_EQ(copy.StoredPages(), 2u);
  Driver copy_drv(copy);
  EXPECT_EQ(copy_drv.Read(15, 3, 0, PageWords()), OnBus(Pattern(PageWords(), 0x0BAD)));
  // Loaded data counts as programmed: programming it again is a partial program.
  copy_drv.Program(15, 3, {0x0000});
  EXPECT_EQ(copy.PartialProgramCount(), 1u);

  std::stringstream stream;
  nand.WriteDump(stream);
  EXPECT_EQ(stream.str().size(), dump.size());
  SimNand from_stream(MakeConfig());
  ASSERT_TRUE(from_stream.ReadDump(stream));
  EXPECT_EQ(from_stream.Dump(), dump);

  // A dump of another size changes nothing.
  EXPECT_FALSE(copy.Load(dump.data(), dump.size() - 1));
  std::stringstream short_stream(std::string(100, '\0'));
  EXPECT_FALSE(copy.ReadDump(short_stream));
  // PageWord gives the stored word without the 0xFF the x8 bus adds, so the expected value is
  // masked: 0x34 on x8.
  EXPECT_EQ(copy.PageWord(1, 2, 0), 0x1234 & Mask());
}

TEST_P(SimNandGeometry, UnknownAndOutOfSequenceCommandsAreIgnoredAndCounted) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  drv.Select(0, 0);
  nand.CommandCycle(0x23);
  nand.CommandCycle(GetParam().m_Form == READ_FORM_E::TWO_COMMAND ? 0x50 : 0x30);  // not in this read form
  EXPECT_EQ(nand.Stats().m_UnknownCommands, 2u);
  // The counter per command code includes codes the device does not know.
  EXPECT_EQ(nand.Stats().m_Commands[0x23], 1u);
  nand.CommandCycle(0x10);  // no program started
  nand.CommandCycle(0xD0);  // no erase started
  // These two codes are known but lack the 0x80 or 0x60 that must come first, so they are counted
  // apart from unknown commands.
  EXPECT_EQ(nand.Stats().m_OutOfSequence, 2u);
  EXPECT_TRUE(nand.Ready());
  // A normal program and read show that the ignored commands left the decoder in a usable state.
  EXPECT_EQ(drv.Program(0, 0, {0x0012}), Ready());
  EXPECT_EQ(drv.Read(0, 0, 0, 1), std::vector<uint16_t>{OnBus(0x0012)});
}

// ---- Faults. ----

struct MarkCase {
  const char* m_Name;
  std::vector<uint32_t> m_Pages;
  // Counts from the start of the spare area: word 5 is page word 64 + 5 = 69.
  uint32_t m_SpareWord;
  uint16_t m_Value;
};

TEST_P(SimNandGeometry, FactoryBadBlocksCarryTheirMarks) {
  const MarkCase cases[] = {
      {"page0_word0_zero", {0}, 0, 0x0000},
      {"page1_only", {1}, 0, 0x0000},
      {"both_pages_word5", {0, 1}, 5, static_cast<uint16_t>(GetParam().m_Width == 16 ? 0xFFFE : 0x00F0)},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    SimNandConfig cfg = MakeConfig();
    sim::SimFactoryBadBlock bad;
    bad.m_Block = 13;
    bad.m_Mark = sim::SimBadMark{c.m_Pages, c.m_SpareWord, c.m_Value};
    cfg.m_FactoryBad.push_back(bad);
    cfg.AddFactoryBad(2);  // the default mark: page 0, first spare word, 0
    SimNand nand(cfg);
    Driver drv(nand);
    for (uint32_t page = 0; page < 4; ++page) {
      const bool marked = std::find(c.m_Pages.begin(), c.m_Pages.end(), page) != c.m_Pages.end();
      // The bus form matters for the third case: 0xFFFE on x16, while 0x00F0 on x8 reads as
      // 0xFFF0. Pages outside the list must stay blank.
      const uint16_t want = marked ? OnBus(c.m_Value) : 0xFFFF;
      EXPECT_EQ(drv.Read(13, page, MainWords() + c.m_SpareWord, 1)[0], want) << "page " << page;
    }
    EXPECT_EQ(drv.Read(2, 0, MainWords(), 1)[0], OnBus(0x0000));
    EXPECT_EQ(drv.Read(2, 1, MainWords(), 1)[0], 0xFFFF);
    // Erasing a factory bad block fails and keeps the mark.
    EXPECT_EQ(drv.Erase(13), OnBus(0xE1));
    EXPECT_EQ(drv.Read(13, c.m_Pages[0], MainWords() + c.m_SpareWord, 1)[0], OnBus(c.m_Value));
  }
}

TEST_P(SimNandGeometry, ErasableFactoryBadBlockLosesItsMark) {
  SimNandConfig cfg = MakeConfig();
  sim::SimFactoryBadBlock bad;
  bad.m_Block = 3;
  // Erase failure is the default for a factory bad block and has to be turned off here. The mark
  // is left at its default, page 0, first spare word.
  bad.m_EraseFails = false;
  cfg.m_FactoryBad.push_back(bad);
  SimNand nand(cfg);
  Driver drv(nand);
  EXPECT_EQ(drv.Read(3, 0, MainWords(), 1)[0], OnBus(0x0000));
  EXPECT_EQ(drv.Erase(3), Ready());
  EXPECT_EQ(drv.Read(3, 0, MainWords(), 1)[0], 0xFFFF);
}

TEST_P(SimNandGeometry, ProgramAndEraseFailuresAreInjected) {
  SimNandConfig cfg = MakeConfig();
  cfg.m_ProgramFaults.push_back({5, 2, 0});                 // page 2 of block 5, always
  cfg.m_ProgramFaults.push_back({8, sim::kSimAnyPage, 1});  // any page of block 8, once
  cfg.m_EraseFaults.push_back({4, 0});
  // A count of 2 makes the first two erases of block 7 fail and lets the third succeed.
  cfg.m_EraseFaults.push_back({7, 2});
  SimNand nand(cfg);
  Driver drv(nand);
  EXPECT_EQ(drv.Program(5, 1, {0x0000}), Ready());
  EXPECT_EQ(drv.Program(5, 2, {0x0000}), OnBus(0xE1));
  EXPECT_EQ(drv.Program(5, 2, {0x0000}), OnBus(0xE1));
  // A failed program leaves the page as it was, so both attempts together change nothing.
  EXPECT_EQ(nand.PageBytes(5, 2), std::vector<uint8_t>(nand.Config().PageBytes(), 0xFF));
  EXPECT_EQ(drv.Program(8, 3, {0x0000}), OnBus(0xE1));
  EXPECT_EQ(drv.Program(8, 3, {0x0000}), Ready());

  drv.Program(4, 0, {0x0001});
  EXPECT_EQ(drv.Erase(4), OnBus(0xE1));
  EXPECT_EQ(nand.PageWord(4, 0, 0), 0x0001);  // the data stays
  EXPECT_EQ(drv.Erase(7), OnBus(0xE1));
  EXPECT_EQ(drv.Erase(7), OnBus(0xE1));
  EXPECT_EQ(drv.Erase(7), Ready());
  EXPECT_EQ(nand.Stats().m_ProgramFailures, 3u);
  EXPECT_EQ(nand.Stats().m_EraseFailures, 3u);
  // Failed erases count towards the block's total: two failures and one success make 3. An erase
  // refused by write protect does not.
  EXPECT_EQ(nand.BlockEraseCount(7), 3u);
}

TEST_P(SimNandGeometry, BlocksWearOutAfterErasesOrProgramsAndShowTheirMark) {
  SimNandConfig cfg = MakeConfig();
  sim::SimWearOut by_erase;
  by_erase.m_Block = 6;
  // The limit is the number of erases that still succeed: two pass, the third fails, and only then
  // does the mark appear.
  by_erase.m_AfterErases = 2;
  sim::SimWearOut by_program;
  by_program.m_Block = 9;
  by_program.m_AfterPrograms = 3;
  by_program.m_Mark = sim::SimBadMark{{1}, 2, 0x0000};
  cfg.m_WearOuts = {by_erase, by_program};
  SimNand nand(cfg);
  Driver drv(nand);

  EXPECT_EQ(drv.Erase(6), Ready());
  EXPECT_EQ(drv.Erase(6), Ready());
  EXPECT_EQ(drv.Read(6, 0, MainWords(), 1)[0], 0xFFFF);
  EXPECT_EQ(drv.Erase(6), OnBus(0xE1));
  EXPECT_TRUE(nand.BlockWornOut(6));
  EXPECT_EQ(drv.Read(6, 0, MainWords(), 1)[0], OnBus(0x0000));
  // Wearing out through erases makes programs fail as well.
  EXPECT_EQ(drv.Program(6, 3, {0x0000}), OnBus(0xE1));
  EXPECT_EQ(drv.Erase(6), OnBus(0xE1));

  // The programs go to three different pages, so the limit of 3 is counted per block and the
  // fourth program fails on a page not used before.
  for (uint32_t page = 0; page < 3; ++page) EXPECT_EQ(drv.Program(9, page, {0x00AA}), Ready());
  EXPECT_EQ(drv.Program(9, 3, {0x00AA}), OnBus(0xE1));
  EXPECT_EQ(drv.Read(9, 1, MainWords() + 2, 1)[0], OnBus(0x0000));
  // The mark changes its own spare word and leaves the data already in the page readable.
  EXPECT_EQ(drv.Read(9, 1, 0, 1)[0], OnBus(0x00AA));

  // Made bad at run time.
  nand.MakeBlockBad(12);
  EXPECT_EQ(drv.Read(12, 0, MainWords(), 1)[0], OnBus(0x0000));
  EXPECT_EQ(drv.Erase(12), OnBus(0xE1));
}

TEST_P(SimNandGeometry, BitFlipsTransientAndPersistent) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x6543);
  drv.Program(3, 3, a);
  // The fields are block, page, word from the start of the page, bit mask and persistent. Both
  // masks lie in the low byte, so they show on x8 too.
  nand.AddBitFlip({3, 3, 10, 0x0011, false});
  nand.AddBitFlip({3, 3, MainWords() + 1, 0x0080, true});
  std::vector<uint16_t> first = a;
  // The first read shows both flips and uses up the transient one; later reads show the persistent
  // flip alone.
  first[10] ^= 0x0011;
  first[MainWords() + 1] ^= 0x0080;
  std::vector<uint16_t> later = a;
  later[MainWords() + 1] ^= 0x0080;
  EXPECT_EQ(drv.Read(3, 3, 0, PageWords()), OnBus(first));
  EXPECT_EQ(drv.Read(3, 3, 0, PageWords()), OnBus(later));
  EXPECT_EQ(nand.PageBytes(3, 3), Bytes(a));  // the array itself holds the programmed data
  // A persistent flip stays across an erase: the erased page no longer reads blank.
  drv.Erase(3);
  std::vector<uint16_t> blank(PageWords(), 0xFFFF);
  // An erased word with the mask applied: 0xFFFF ^ 0x0080 = 0xFF7F.
  blank[MainWords() + 1] = OnBus(0xFF7F);
  EXPECT_EQ(drv.Read(3, 3, 0, PageWords()), blank);
  nand.ClearBitFlips();
  EXPECT_EQ(drv.Read(3, 3, 0, PageWords()), std::vector<uint16_t>(PageWords(), 0xFFFF));
}

TEST_P(SimNandGeometry, StuckBusyNeverBecomesReady) {
  SimNandConfig cfg = MakeConfig();
  cfg.m_StuckBusy = true;
  SimNand nand(cfg);
  Driver drv(nand);
  drv.Select(0, 0);
  EXPECT_FALSE(nand.Ready());
  nand.CommandCycle(0xFF);
  // One second is far beyond the 2 ms erase of the build device, so neither the reset nor waiting
  // ends the busy state.
  plat::VClock::AdvanceNs(1'000'000'000);
  EXPECT_FALSE(nand.Ready());
  nand.CommandCycle(0x70);
  EXPECT_EQ(nand.DataOut(), OnBus(0x80));  // not ready, not protected
  nand.CommandCycle(0x90);                 // refused while busy
  nand.AddressCycle(0x00);
  // Had the id command been accepted, the first id word would appear here; the output still shows
  // the status.
  EXPECT_EQ(nand.DataOut(), OnBus(0x80));
  nand.SetStuckBusy(false);
  EXPECT_TRUE(nand.Ready());
}

TEST_P(SimNandGeometry, AbsentAndUnpoweredDevicesIgnoreCycles) {
  SimNandConfig cfg = MakeConfig();
  cfg.m_Present = false;
  SimNand absent(cfg);
  Driver absent_drv(absent);
  EXPECT_FALSE(absent.Present());
  EXPECT_EQ(absent_drv.ReadId(0, 2), (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
  absent.CommandCycle(0x80);
  absent_drv.Address(0, 0);
  absent.DataIn(0);
  absent.CommandCycle(0x10);
  // A missing device does not hold the ready line low. Ready alone therefore says nothing about
  // presence; the id read of all ones does.
  EXPECT_TRUE(absent.Ready());
  EXPECT_EQ(absent.StoredPages(), 0u);
  EXPECT_EQ(absent.Stats().m_PagePrograms, 0u);

  SimNand nand(MakeConfig());
  Driver drv(nand);
  EXPECT_TRUE(nand.Present());
  drv.Program(1, 1, {0x0042});
  nand.SetPowered(false);
  EXPECT_EQ(drv.ReadId(0, 1), std::vector<uint16_t>{0xFFFF});
  nand.CommandCycle(0x60);
  // The chip enable may change while the power is off, but the erase sequence around it must have
  // no effect: below, the data is intact and the erase count 0.
  drv.RowAddress(drv.Select(1, 0));
  nand.CommandCycle(0xD0);
  EXPECT_TRUE(nand.Ready());
  nand.SetPowered(true);
  EXPECT_EQ(drv.Read(1, 1, 0, 1), std::vector<uint16_t>{OnBus(0x0042)});
  EXPECT_EQ(nand.BlockEraseCount(1), 0u);
}

TEST_P(SimNandGeometry, TraceRecordsEveryCycle) {
  SimNand nand(MakeConfig());
  nand.EnableTrace(100);
  nand.ChipEnable(0, true);
  nand.CommandCycle(0x70);
  nand.DataOut();
  nand.SetWriteProtect(true);
  using K = sim::NAND_CYCLE_E;
  // The recorded value of a data output cycle is the word seen on the bus, so on x8 it includes
  // the 0xFF upper byte.
  const std::vector<std::pair<K, uint32_t>> want = {
      {K::CHIP_ENABLE, 1}, {K::COMMAND, 0x70}, {K::DATA_OUT, Ready()}, {K::WRITE_PROTECT, 1}};
  // Has to stop the test on a mismatch, because the loop indexes the trace by the expected length.
  ASSERT_EQ(nand.Trace().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(nand.Trace()[i].m_Kind, want[i].first) << i;
    EXPECT_EQ(nand.Trace()[i].m_Value, want[i].second) << i;
  }
  nand.DisableTrace();
  // After DisableTrace the recorded cycles stay available, but this one must not be added.
  nand.DataOut();
  EXPECT_EQ(nand.Trace().size(), want.size());
}

TEST_P(SimNandGeometry, TracedAndUntracedDevicesAgree) {
  // Tracing takes every cycle through the full decoder; the result must be the same.
  SimNand fast(MakeConfig());
  SimNand traced(MakeConfig());
  // A limit of 0 still turns tracing on and so forces the full decoder, without collecting a
  // record.
  traced.EnableTrace(0);
  Driver fast_drv(fast);
  Driver traced_drv(traced);
  const std::vector<uint16_t> a = Pattern(PageWords(), 0x1357);
  for (Driver* d : {&fast_drv, &traced_drv}) {
    d->Program(14, 1, a);
    d->Program(14, 1, Pattern(PageWords(), 0x2222));
    // 72 words from column 60 leave room for 12; the other 60 run past the page end, where both
    // paths must behave alike.
    d->Program(0, 0, a, 60);
  }
  EXPECT_EQ(fast.Dump(), traced.Dump());
  for (uint32_t col : {0u, 60u, 71u}) {
    // Reading 80 - col words goes 8 words past the page each time: from column 71, one real word
    // and 8 beyond the end.
    EXPECT_EQ(fast_drv.Read(14, 1, col, 80 - col), traced_drv.Read(14, 1, col, 80 - col)) << col;
    EXPECT_EQ(fast_drv.Read(0, 0, col, 80 - col), traced_drv.Read(0, 0, col, 80 - col)) << col;
  }
  EXPECT_EQ(fast.Stats().m_DataInCycles, traced.Stats().m_DataInCycles);
  EXPECT_EQ(fast.Stats().m_DataOutCycles, traced.Stats().m_DataOutCycles);
  EXPECT_TRUE(traced.Trace().empty());  // a limit of 0 keeps nothing
}

TEST_P(SimNandGeometry, AddressRunsAndSingleCyclesAgree) {
  // The same operations with their address cycles one call each and as runs, untraced (the fast
  // path) and traced: the same contents, reads, counters and cycle trace.
  for (bool traced : {false, true}) {
    SimNand single(MakeConfig());
    SimNand runs(MakeConfig());
    if (traced) {
      single.EnableTrace();
      runs.EnableTrace();
    }
    Driver ds(single, false);
    Driver dr(runs, true);
    const std::vector<uint16_t> a = Pattern(PageWords(), 0x4321);
    std::vector<std::vector<uint16_t>> got[2];
    int k = 0;
    for (Driver* d : {&ds, &dr}) {
      d->Program(9, 2, a);
      // Starting at column 40, 32 words fit and 40 run over the end, so the overrun is compared as
      // well.
      d->Program(3, 0, a, 40);
      got[k].push_back(d->Read(9, 2, 0, PageWords()));
      got[k].push_back(d->Read(3, 0, 30, 20));
      // In the two-command geometries 0x50 is unknown, so this also compares how both address
      // paths treat cycles that follow an ignored command.
      got[k].push_back(d->Read(9, 2, 4, 8, true));
      d->Erase(9);
      got[k].push_back(d->Read(9, 2, 0, 4));
      got[k].push_back(d->ReadId(0, 4));
      ++k;
    }
    EXPECT_EQ(got[0], got[1]) << traced;
    EXPECT_EQ(single.Dump(), runs.Dump()) << traced;
    const sim::SimNandStats s1 = single.Stats(), s2 = runs.Stats();
    // A byte comparison covers the counters in one go, including ones added later, as long as the
    // struct holds them by value.
    EXPECT_EQ(0, std::memcmp(&s1, &s2, sizeof s1)) << traced;
    ASSERT_EQ(single.Trace().size(), runs.Trace().size()) << traced;
    for (size_t i = 0; i < single.Trace().size(); ++i) {
      EXPECT_EQ(single.Trace()[i].m_Kind, runs.Trace()[i].m_Kind) << i;
      EXPECT_EQ(single.Trace()[i].m_Value, runs.Trace()[i].m_Value) << i;
    }
    // Makes sure the traced pass really compared recorded cycles and the untraced pass recorded
    // none.
    EXPECT_EQ(single.Trace().empty(), !traced);
  }
}

TEST_P(SimNandGeometry, DevicesProgrammedAlikeStayIndependent) {
  // Sockets of a gang receive the same pages; changing one device must not reach the others.
  SimNand a(MakeConfig());
  SimNand b(MakeConfig());
  Driver da(a);
  Driver db(b);
  const std::vector<uint16_t> data = Pattern(PageWords(), 0x0C0C);
  for (uint32_t page = 0; page < 4; ++page) {
    da.Program(5, page, data);
    db.Program(5, page, data);
  }
  // From here on just device `a` is changed: page 1 is overwritten with zeros and the block then
  // marked bad.
  da.Program(5, 1, std::vector<uint16_t>(PageWords(), 0x0000));
  a.MakeBlockBad(5);
  std::vector<uint8_t> page0 = Bytes(data);
  // The default mark clears the first spare word: byte 64 on x8, bytes 128 and 129 on x16. Unlike
  // a bit flip, a mark is visible in PageBytes.
  page0[MainWords() * (GetParam().m_Width / 8)] = 0x00;
  if (GetParam().m_Width == 16) page0[MainWords() * 2 + 1] = 0x00;
  EXPECT_EQ(a.PageBytes(5, 0), page0);
  EXPECT_EQ(a.PageBytes(5, 1), std::vector<uint8_t>(a.Config().PageBytes(), 0x00));
  da.Erase(4);
  for (uint32_t page = 0; page < 4; ++page) EXPECT_EQ(b.PageBytes(5, page), Bytes(data)) << page;
  // Within device `a` too, a page that received the same data as the changed ones must keep it.
  EXPECT_EQ(a.PageBytes(5, 3), Bytes(data));
}

INSTANTIATE_TEST_SUITE_P(Geometries, SimNandGeometry, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<Geometry>& info) { return info.param.m_Name; });

// A suite of its own, since the test reads the second die's entry and needs geometries with two
// dies.
class SimNandTwoDies : public SimNandGeometry {};

TEST_P(SimNandTwoDies, DiesAnswerOnlyToTheirChipEnable) {
  SimNand nand(MakeConfig());
  Driver drv(nand);
  const uint32_t first = nand.Config().m_Dies[1].m_FirstBlock;
  // Die 1 decodes its own block bits only: a package-wide block number reaches the same block
  // as the die-relative one.
  nand.ChipEnable(0, false);
  // The chip enables are set by hand because Select would turn the block into a die-relative row,
  // and this test sends the package-wide one.
  nand.ChipEnable(1, true);
  nand.CommandCycle(0x80);
  // With the second die starting at block 8, the row is (8 + 1) * 4 + 2 = 38. The die has 8 * 4 =
  // 32 rows, so the upper bit drops out and row 6 remains: its block 1, page 2.
  drv.Address(0, (first + 1) * 4 + 2);
  nand.DataIn(0x0055);
  nand.CommandCycle(0x10);
  drv.WaitReady();
  EXPECT_EQ(nand.PageWord(first + 1, 2, 0), 0x0055);
  EXPECT_EQ(drv.Read(first + 1, 2, 0, 1), std::vector<uint16_t>{OnBus(0x0055)});
  EXPECT_FALSE(nand.PageProgrammed(1, 2));  // die 0 was not selected

  // A busy die holds the shared ready line low while the other is idle.
  drv.Select(first, 0);
  nand.CommandCycle(0x60);
  drv.RowAddress(0);
  nand.CommandCycle(0xD0);
  // Taking the chip enable away does not stop the erase; die 1 stays busy in the background.
  nand.ChipEnable(1, false);
  nand.ChipEnable(0, true);
  nand.CommandCycle(0x70);
  // The status comes from the selected die alone, while Ready below reflects both dies.
  EXPECT_EQ(nand.DataOut(), Ready());
  EXPECT_FALSE(nand.Ready());
  plat::VClock::AdvanceNs(nand.Config().m_Timings.m_EraseNs);
  EXPECT_TRUE(nand.Ready());
}

// These rows repeat the two-die entries of kGeometries and have to be kept in step with them.
const Geometry kTwoDieGeometries[] = {
    {"x16_two_dies", 16, 2, READ_FORM_E::TWO_COMMAND, 2, 2},
    {"x8_two_dies_one_command", 8, 2, READ_FORM_E::ONE_COMMAND, 1, 3},
};

INSTANTIATE_TEST_SUITE_P(Geometries, SimNandTwoDies, ::testing::ValuesIn(kTwoDieGeometries),
                         [](const ::testing::TestParamInfo<Geometry>& info) { return info.param.m_Name; });

// ---- The build's device and configuration checks. ----

TEST(SimNandBuildDevice, GeometryIdAndLastPage) {
  SimNand nand(SimNandConfig::BuildDevice());
  Driver drv(nand);
  EXPECT_EQ(nand.Config().DeviceBytes(), 1024ull * 64 * 1056 * 2);
  EXPECT_EQ(nand.DieCount(), 1u);
  EXPECT_EQ(nand.DieCePin(0), 8u);
  EXPECT_EQ(drv.ReadId(0, 2), (std::vector<uint16_t>{0x0001, 0x00B1}));
  // Row 65,535 in two row cycles, spare column 1,024 + 31 in two column cycles.
  EXPECT_EQ(drv.Program(1023, 63, {0xBEEF}, 1055), 0x00E0);
  // Column 1055 is the last word of the 1,056-word page, so the second word read already lies
  // beyond it.
  EXPECT_EQ(drv.Read(1023, 63, 1055, 2), (std::vector<uint16_t>{0xBEEF, 0xFFFF}));
  // Word 1055 starts at byte 1055 * 2 = 2110, high byte first.
  EXPECT_EQ(nand.PageBytes(1023, 63)[2110], 0xBE);
  EXPECT_EQ(nand.PageBytes(1023, 63)[2111], 0xEF);
  EXPECT_EQ(nand.StoredPages(), 1u);
  // Busy times as the real part: tR 25 us, tPROG 200 us, tBERS 2 ms.
  EXPECT_EQ(nand.Config().m_Timings.m_ReadNs, 25'000u);
  EXPECT_EQ(nand.Config().m_Timings.m_ProgramNs, 200'000u);
  EXPECT_EQ(nand.Config().m_Timings.m_EraseNs, 2'000'000u);
}

TEST(SimNandConfigCheck, RefusesWhatCannotBeBuilt) {
  struct Case {
    const char* m_Name;
    // Makes one change to a valid configuration. The lambdas below capture nothing, which is what
    // lets them convert to this plain function pointer.
    void (*m_Break)(SimNandConfig&);
  };
  const Case cases[] = {
      {"width", [](SimNandConfig& c) { c.m_Width = 12; }},
      {"no die", [](SimNandConfig& c) { c.m_Dies.clear(); }},
      {"die overlap", [](SimNandConfig& c) { c.m_Dies[1].m_FirstBlock = 7; }},
      {"uncovered block", [](SimNandConfig& c) { c.m_Dies[1].m_LastBlock = 14; }},
      {"no id", [](SimNandConfig& c) { c.m_Dies[0].m_IdWords.clear(); }},
      {"column too narrow",
       [](SimNandConfig& c) {
         // One column cycle can address 256 words, too few for a main area of 512.
         c.m_MainWords = 512;
         c.m_ColumnCycles = 1;
       }},
      {"mark outside spare", [](SimNandConfig& c) { c.m_DefaultMark.m_SpareWord = 8; }},
      {"bad block outside", [](SimNandConfig& c) { c.AddFactoryBad(16); }},
      {"flip outside page",
       [](SimNandConfig& c) {
         // Words run from 0 to 71, so 72 is the first one outside the page.
         c.m_BitFlips.push_back({0, 0, 72, 1, false});
       }},
      {"fault page outside",
       [](SimNandConfig& c) {
         // With 4 pages per block the last page is 3.
         c.m_ProgramFaults.push_back({0, 4, 0});
       }},
  };
  for (const Case& c : cases) {
    SimNandConfig cfg = SimNandConfig::Small(16, 2);
    // Must hold before the change, otherwise a refusal would not show that the change caused it.
    ASSERT_TRUE(cfg.Check().empty());
    c.m_Break(cfg);
    EXPECT_FALSE(cfg.Check().empty()) << c.m_Name;
    // The constructor applies the same check, so a configuration that Check objects to cannot
    // become a device.
    EXPECT_THROW(SimNand{cfg}, std::invalid_argument) << c.m_Name;
  }
  SimNand nand(SimNandConfig::Small(8));
  // Faults and inspections requested at run time are range-checked as well: blocks end at 15 and
  // pages at 3.
  EXPECT_THROW(nand.AddBitFlip({16, 0, 0, 1, false}), std::invalid_argument);
  EXPECT_THROW(nand.PageBytes(0, 4), std::invalid_argument);
}

}  // namespace
