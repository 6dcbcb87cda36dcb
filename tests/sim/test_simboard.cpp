// The simulated controller board with real simulated NAND devices in its sockets: board detection,
// plain bus cycles through the gang and single ports, the FPGA state machine, block RAM and the
// processor's timer, all reached through the bus as the module reaches them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/bus/Bus.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "sim/board/SimBoard.h"
#include "sim/nand/SimNand.h"

namespace {

using sim::BOARD_KIND_E;
using sim::SimBoard;
using sim::SimBoardConfig;
using sim::SimNand;
using sim::SimNandConfig;

constexpr plat::BusAddr kBase = SimBoard::kFpgaBase;
constexpr PIN_NAME_E kPinWe = static_cast<PIN_NAME_E>(10);
constexpr PIN_NAME_E kPinOe = static_cast<PIN_NAME_E>(187);
constexpr PIN_NAME_E kPinAle = static_cast<PIN_NAME_E>(188);
constexpr PIN_NAME_E kPinCle = static_cast<PIN_NAME_E>(189);
constexpr uint32_t kAleBit = 0x10000000;  // pin 188
constexpr uint32_t kCleBit = 0x20000000;  // pin 189
constexpr uint32_t kPagesPerBlock = 4;    // the small test device
constexpr uint32_t kPageWords = 64 + 8;

uint16_t R16(uint32_t off) {
  return plat::BusRead16(kBase + off);
}
uint32_t R32(uint32_t off) {
  return plat::BusRead32(kBase + off);
}
void W16(uint32_t off, uint16_t v) {
  plat::BusWrite16(kBase + off, v);
}
void W32(uint32_t off, uint32_t v) {
  plat::BusWrite32(kBase + off, v);
}

// A board with four small devices, attached as the bus, supplies on, CE low, all DUTs active.
class BoardFixture {
 public:
  explicit BoardFixture(const SimBoardConfig& cfg, uint32_t width = 16) : m_Board(cfg), m_Width(width) {
    for (uint32_t i = 0; i < 4; ++i) {
      m_Nand[i] = std::make_unique<SimNand>(SimNandConfig::Small(width));
      m_Board.SetDevice(i, m_Nand[i].get());
    }
    plat::BusAttach(&m_Board);
    m_Board.NandPins(kPinWe, kPinOe, kPinAle, kPinCle);
    m_Board.Supply(1, 180);
    m_Board.PinLevel(PIN_CE, PIN_LEVEL_LOW);
    W16(SimBoard::REG_DUT_SELECT, 0xF000);
  }
  ~BoardFixture() { plat::BusAttach(nullptr); }

  SimBoard& Board() { return m_Board; }
  SimNand& Nand(uint32_t i) { return *m_Nand[i]; }
  uint32_t Width() const { return m_Width; }

  // Processor-path cycles, as the module's bus layer makes them.
  static void Command(uint8_t cmd) {
    W32(SimBoard::REG_FPGA_CTRL, R32(SimBoard::REG_FPGA_CTRL) | kCleBit);
    W16(SimBoard::REG_GANG_PORT, cmd);
    W32(SimBoard::REG_FPGA_CTRL, R32(SimBoard::REG_FPGA_CTRL) & ~kCleBit);
  }
  static void Address(const std::array<uint16_t, 4>& per_dut) {
    for (uint32_t i = 0; i < 4; ++i) W16(SimBoard::REG_DUT_ADDR + 4 * i, per_dut[i]);
    W16(SimBoard::REG_SUBST, 0xFFFF);
    W32(SimBoard::REG_FPGA_CTRL, R32(SimBoard::REG_FPGA_CTRL) | kAleBit);
    W16(SimBoard::REG_GANG_PORT, 0);
    W32(SimBoard::REG_FPGA_CTRL, R32(SimBoard::REG_FPGA_CTRL) & ~kAleBit);
    W16(SimBoard::REG_SUBST, 0);
    for (uint32_t i = 0; i < 4; ++i) W16(SimBoard::REG_DUT_ADDR + 4 * i, 0);
  }
  // Column 0, then the two row bytes of each DUT's own row.
  static void PageAddress(const std::array<uint32_t, 4>& rows) {
    Address({0, 0, 0, 0});
    Address({0, 0, 0, 0});
    for (uint32_t byte = 0; byte < 2; ++byte) {
      std::array<uint16_t, 4> a{};
      for (uint32_t i = 0; i < 4; ++i) a[i] = static_cast<uint16_t>((rows[i] >> (8 * byte)) & 0xFF);
      Address(a);
    }
  }
  static uint16_t GangRead(uint16_t expect, uint16_t ignore) {
    W16(SimBoard::REG_CMP_VALUE, expect);
    W16(SimBoard::REG_CMP_MASK, ignore);
    return R16(SimBoard::REG_GANG_PORT);
  }
  static void ReadId() {
    Command(0x90);
    Address({0, 0, 0, 0});
  }

  SimBoard m_Board;
  std::array<std::unique_ptr<SimNand>, 4> m_Nand;
  uint32_t m_Width;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + 37 * k + (k >> 3));
  return v;
}

// ---------------------------------------------------------------- board detection

struct DetectCase {
  BOARD_KIND_E kind;
  uint32_t wait_states;
  uint16_t version;
  uint8_t revision;
  bool br3_is_fpga;
  bool br0_is_fpga;
  bool has_sm;
};

void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << "kind " << static_cast<int>(c.kind) << " FPGA 0x" << std::hex << c.version;
}

class SimBoardDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(SimBoardDetect, ChipSelectsVersionAndResourceMap) {
  const DetectCase& c = GetParam();
  SimBoardConfig cfg;
  cfg.m_Kind = c.kind;
  cfg.m_WaitStates = c.wait_states;
  cfg.m_FpgaVersion = c.version;
  cfg.m_FpgaRevision = c.revision;
  SimBoard board(cfg);
  plat::BusAttach(&board);

  // The processor's internal registers through SPR 638, chip selects as the module decodes them.
  const uint32_t immr = plat::SprRead(638) & 0xFFFF0000u;
  ASSERT_EQ(immr, 0xFA200000u);
  const uint32_t br0 = plat::BusRead32(immr + 0x100), or0 = plat::BusRead32(immr + 0x104);
  const uint32_t br3 = plat::BusRead32(immr + 0x118), or3 = plat::BusRead32(immr + 0x11C);
  EXPECT_EQ((br3 & 0xFFF00000u) == 0xFA400000u, c.br3_is_fpga);
  EXPECT_EQ((br0 & 0xFFF00000u) == 0xFA400000u, c.br0_is_fpga);
  if (c.br3_is_fpga) {
    EXPECT_EQ((or3 >> 4) & 0xF, c.wait_states);
  }
  if (c.br0_is_fpga) {
    EXPECT_EQ((or0 >> 4) & 0xF, c.wait_states);
  }

  // Version word and revision.
  const uint32_t ver = plat::BusRead32(board.ResourceAddr(12));
  EXPECT_EQ(ver & 0xFFFF, c.version);
  EXPECT_EQ(ver >> 24, c.revision);
  plat::BusWrite32(board.ResourceAddr(12), 0);
  EXPECT_EQ(plat::BusRead32(board.ResourceAddr(12)), ver) << "the version register is read-only";

  // Every resource the module asks for is a distinct register in the FPGA's 64 KB page, clear of
  // the state machine's fixed offsets; the FPGA base is the page of resource 4.
  EXPECT_EQ(board.ResourceAddr(4) & 0xFFFF0000u, kBase);
  std::vector<plat::BusAddr> addrs;
  for (int idx : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 21, 26})
    addrs.push_back(board.ResourceAddr(idx));
  for (plat::BusAddr a : {board.GangPortAddr(), board.SinglePortAddr(), board.CompareValueAddr(),
                          board.CompareMaskAddr(), board.AuxAddr()}) {
    addrs.push_back(a);
  }
  const plat::BusAddr scope = (board.ResourceAddr(6) & 0xFFFF0000u) | 0xC;
  addrs.push_back(scope);
  for (size_t i = 0; i < addrs.size(); ++i) {
    EXPECT_EQ(addrs[i] & 0xFFFF0000u, kBase) << i;
    EXPECT_LT(addrs[i] - kBase, 0x80u) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(addrs[i], addrs[j]) << i << " " << j;
  }
  EXPECT_EQ(board.ResourceAddr(10), 0u);
  plat::BusWrite16(scope, 0x80);
  EXPECT_EQ(plat::BusRead16(scope), 0x80);

  // The state machine's registers exist only on FPGAs that have one.
  const uint64_t unmapped = board.Stats().m_Unmapped;
  W32(SimBoard::REG_SM_CFG, 0x1234);
  EXPECT_EQ(R32(SimBoard::REG_SM_CFG), c.has_sm ? 0x1234u : 0xFFFFFFFFu);
  EXPECT_EQ(board.Stats().m_Unmapped - unmapped, c.has_sm ? 0u : 2u);
  plat::BusAttach(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimBoardDetect,
    ::testing::Values(DetectCase{BOARD_KIND_E::FPGA_CS3, 8, 0xF116, 6, true, false, true},
                      DetectCase{BOARD_KIND_E::FPGA_CS0, 3, 0x0010, 0, false, true, false},
                      DetectCase{BOARD_KIND_E::UNKNOWN, 15, 0xF112, 2, false, false, true},
                      DetectCase{BOARD_KIND_E::FPGA_CS3, 0, 0xF019, 1, true, false, false}));

TEST(SimBoardTime, WaitStatesCostTimeAndTimerCountsTheClock) {
  SimBoardConfig cfg;
  cfg.m_WaitStates = 6;
  cfg.m_WaitStateNs = plat::kBusCycleNs;
  SimBoard board(cfg);
  plat::BusAttach(&board);

  // An FPGA access costs the bus cycle plus the chip select's wait states; the option register
  // can change them.
  uint64_t t0 = plat::VClock::NowNs();
  R16(SimBoard::REG_MODE);
  EXPECT_EQ(plat::VClock::NowNs() - t0, 7 * plat::kBusCycleNs);
  const plat::BusAddr or3 = SimBoard::kImmrBase + 0x11C;
  plat::BusWrite32(or3, (plat::BusRead32(or3) & ~0xF0u) | (2u << 4));
  t0 = plat::VClock::NowNs();
  R16(SimBoard::REG_MODE);
  EXPECT_EQ(plat::VClock::NowNs() - t0, 3 * plat::kBusCycleNs);

  // Timer 1 counts once per microsecond of virtual time and wraps at 16 bits.
  auto align = [] { plat::VClock::SetNs((plat::VClock::NowNs() / 1000 + 1) * 1000); };
  align();
  const uint16_t c0 = plat::BusRead16(SimBoard::kTimer1Addr);
  plat::DelayUs(5);
  EXPECT_EQ(static_cast<uint16_t>(plat::BusRead16(SimBoard::kTimer1Addr) - c0), 5);
  align();
  plat::BusWrite16(SimBoard::kTimer1Addr, 0xFFFF);
  EXPECT_EQ(plat::BusRead16(SimBoard::kTimer1Addr), 0xFFFF);
  plat::DelayUs(2);
  EXPECT_EQ(plat::BusRead16(SimBoard::kTimer1Addr), 1);
  plat::BusAttach(nullptr);
}

// ---------------------------------------------------------------- plain bus cycles

class SimBoardBus : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SimBoardBus, FourAddressesReachFourDevicesInOneCycle) {
  BoardFixture f(SimBoardConfig{}, GetParam());
  const uint32_t bpw = f.Width() / 8;
  const std::array<uint32_t, 4> blocks = {1, 6, 11, 15};
  std::array<uint32_t, 4> rows{};
  for (uint32_t i = 0; i < 4; ++i) rows[i] = blocks[i] * kPagesPerBlock + 2;
  const std::vector<uint8_t> page = Pattern(kPageWords * bpw, 0x5A);

  BoardFixture::Command(0x80);
  BoardFixture::PageAddress(rows);
  for (uint32_t k = 0; k < kPageWords; ++k) {
    W16(SimBoard::REG_GANG_PORT, bpw == 2 ? plat::LoadBe16(&page[2 * k]) : page[k]);
  }
  BoardFixture::Command(0x10);
  plat::DelayUs(300);

  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.Nand(i).PageBytes(blocks[i], 2), page) << "DUT " << i;
    EXPECT_EQ(f.Nand(i).StoredPages(), 1u) << "DUT " << i;
    EXPECT_EQ(f.Nand(i).Stats().m_PagePrograms, 1u) << "DUT " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SimBoardBus, ::testing::Values(8u, 16u));

struct PartCase {
  const char* name;
  uint16_t active;  // DUT register bits 12..15
  bool ce_low;      // host CE pin level
  bool powered;
  bool dut_ce;         // DUT-specific CE mode, with the CE bits below
  uint32_t ce_bits;    // control register bits 0..3 (set = CE high)
  int disable_socket;  // host takes this socket out (0: none)
  bool absent_dut2;    // DUT 2 holds no device
  bool bracket;        // data-pin bracket open
  uint8_t expect;      // DUTs that see the command
};

void PrintTo(const PartCase& c, std::ostream* os) {
  *os << c.name;
}

class SimBoardParticipation : public ::testing::TestWithParam<PartCase> {};

TEST_P(SimBoardParticipation, GangWriteReachesOnlyActivePoweredCeLowSockets) {
  const PartCase& c = GetParam();
  SimBoardConfig cfg;
  BoardFixture f(cfg);
  SimNandConfig absent = SimNandConfig::Small(16);
  absent.m_Present = false;
  SimNand empty(absent);
  if (c.absent_dut2) f.Board().SetDevice(2, &empty);
  W16(SimBoard::REG_DUT_SELECT, static_cast<uint16_t>(c.active << 12));
  f.Board().PinLevel(PIN_CE, c.ce_low ? PIN_LEVEL_LOW : PIN_LEVEL_HIGH);
  if (!c.powered) f.Board().Supply(1, 0);
  if (c.dut_ce) {
    W16(SimBoard::REG_NAND_CTRL, 0x100);
    W32(SimBoard::REG_FPGA_CTRL, c.ce_bits);
  }
  if (c.disable_socket != 0) f.Board().SocketEnabled(c.disable_socket, false);
  if (c.bracket) {
    W32(SimBoard::REG_FPGA_CTRL, R32(SimBoard::REG_FPGA_CTRL) | 0x40);
    W32(SimBoard::REG_IO_CTRL, 0x40);
  }

  BoardFixture::Command(0x90);
  W16(SimBoard::REG_GANG_PORT, 0x1234);  // and one data cycle
  uint8_t seen = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const SimNand* n = f.Board().Device(i);
    if (n->Stats().m_Commands[0x90] == 1) seen = static_cast<uint8_t>(seen | 1u << i);
    EXPECT_EQ(n->Stats().m_Commands[0x90] != 0, n->Stats().m_DataInCycles != 0) << c.name << " DUT " << i;
  }
  EXPECT_EQ(seen, c.expect) << c.name;
  EXPECT_EQ(f.Board().TakingPartMask(), c.bracket ? 0xF : c.expect) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBoardParticipation,
    ::testing::Values(PartCase{"all", 0xF, true, true, false, 0, 0, false, false, 0xF},
                      PartCase{"active 0101", 0x5, true, true, false, 0, 0, false, false, 0x5},
                      PartCase{"ce high", 0xF, false, true, false, 0, 0, false, false, 0x0},
                      PartCase{"unpowered", 0xF, true, false, false, 0, 0, false, false, 0x0},
                      PartCase{"dut ce 1010 high", 0xF, false, true, true, 0xA, 0, false, false, 0x5},
                      PartCase{"dut ce ignores pin", 0xF, true, true, true, 0xF, 0, false, false, 0x0},
                      PartCase{"socket 4 out", 0xF, true, true, false, 0, 4, false, false, 0xE},
                      PartCase{"socket 1 out", 0x9, true, true, false, 0, 1, false, false, 0x1},
                      PartCase{"absent dut 2", 0xF, true, true, false, 0, 0, true, false, 0xB},
                      PartCase{"data pins driven", 0xF, true, true, false, 0, 0, false, true, 0x0}));

TEST(SimBoardRead, GangReadMasksDataRegistersAndSinglePort) {
  BoardFixture f(SimBoardConfig{});
  f.Nand(1).SetIdWords(0, {0x0001, 0x00B1});
  f.Nand(2).SetIdWords(0, {0x0003, 0x00B1});
  f.Nand(3).SetIdWords(0, {0x0101, 0x00C1});
  W16(SimBoard::REG_DUT_SELECT, 0x7000);  // DUT 4 inactive: neither read nor compared

  struct {
    uint16_t value, ignore, expect;
  } const cases[] = {
      {0x0001, 0x0000, 0b0100},  // DUT 3 answers 0x0003
      {0x0001, 0x0002, 0b0000},  // the differing bit is masked
      {0x0003, 0x0000, 0b0011},
      {0x0000, 0xFFFF, 0b0000},
  };
  for (const auto& c : cases) {
    BoardFixture::ReadId();
    EXPECT_EQ(BoardFixture::GangRead(c.value, c.ignore), c.expect) << c.value << "/" << c.ignore;
  }
  // Each active DUT's word is latched in its data register; the inactive one keeps its old value.
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 0), 0x0001);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 4), 0x0001);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 8), 0x0003);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 12), 0x0000);
  EXPECT_EQ(f.Nand(3).Stats().m_DataOutCycles, 0u);

  // A socket that is active but holds no device reads the floating bus and mismatches.
  SimNandConfig absent = SimNandConfig::Small(16);
  absent.m_Present = false;
  SimNand empty(absent);
  f.Board().SetDevice(3, &empty);
  W16(SimBoard::REG_DUT_SELECT, 0xF000);
  BoardFixture::ReadId();
  EXPECT_EQ(BoardFixture::GangRead(0x0001, 0), 0b1100);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 12), 0xFFFF);

  // The substitution register makes each DUT's address register its expected value.
  BoardFixture::ReadId();
  for (uint32_t i = 0; i < 4; ++i) W16(SimBoard::REG_DUT_ADDR + 4 * i, i == 2 ? 0x0003 : 0x0001);
  W16(SimBoard::REG_SUBST, 0xFFFF);
  EXPECT_EQ(BoardFixture::GangRead(0xFFFF, 0), 0b1000);
  W16(SimBoard::REG_SUBST, 0);

  // The single port clocks the read DUT alone: DUT 3 moves on to its second ID word, the others
  // still give their first.
  f.Board().SetDevice(3, &f.Nand(3));
  BoardFixture::ReadId();
  W16(SimBoard::REG_DUT_SELECT, 0xF200);
  EXPECT_EQ(R16(SimBoard::REG_SINGLE_PORT), 0x0003);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 8), 0x0003);
  EXPECT_EQ(BoardFixture::GangRead(0x0001, 0), 0b1100);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 8), 0x00B1);
  EXPECT_EQ(R16(SimBoard::REG_DUT_DATA + 12), 0x0101);
}

// ---------------------------------------------------------------- block RAM

struct BramCase {
  uint16_t version;
  uint8_t revision;
  uint32_t second_ofs;  // where the second page buffer sits
  bool bram2;           // the RAM at +0x14000 exists
};

void PrintTo(const BramCase& c, std::ostream* os) {
  *os << "FPGA 0x" << std::hex << c.version << " rev " << std::dec << int{c.revision};
}

class SimBoardBram : public ::testing::TestWithParam<BramCase> {};

TEST_P(SimBoardBram, WordsAreFormedInBusAddressOrder) {
  const BramCase& c = GetParam();
  SimBoardConfig cfg;
  cfg.m_FpgaVersion = c.version;
  cfg.m_FpgaRevision = c.revision;
  SimBoard board(cfg);
  plat::BusAttach(&board);

  const uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  plat::BusWriteBlock(kBase + c.second_ofs, bytes, sizeof(bytes));
  EXPECT_EQ(plat::BusRead32(kBase + c.second_ofs), 0x12345678u);
  EXPECT_EQ(plat::BusRead16(kBase + c.second_ofs + 4), 0x9ABCu);
  EXPECT_EQ(plat::BusRead8(kBase + c.second_ofs + 7), 0xF0u);
  plat::BusWrite32(kBase + c.second_ofs, 0xA1B2C3D4u);
  uint8_t back[4] = {};
  plat::BusReadBlock(kBase + c.second_ofs, back, 4);
  EXPECT_EQ(back[0], 0xA1);
  EXPECT_EQ(back[3], 0xD4);

  const uint64_t unmapped = board.Stats().m_Unmapped;
  plat::BusWrite32(kBase + SimBoard::BRAM2_OFS, 0x11223344u);
  EXPECT_EQ(plat::BusRead32(kBase + SimBoard::BRAM2_OFS), c.bram2 ? 0x11223344u : 0xFFFFFFFFu);
  EXPECT_EQ(board.Stats().m_Unmapped - unmapped, c.bram2 ? 0u : 2u);
  plat::BusAttach(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Revisions, SimBoardBram,
                         ::testing::Values(BramCase{0xF110, 3, SimBoard::BRAM_OFS + 0x1000, false},
                                           BramCase{0xF110, 4, SimBoard::BRAM2_OFS, true},
                                           BramCase{0xF117, 0, SimBoard::STREAM_RAM_OFS + 0x2400, false}));

// ---------------------------------------------------------------- state machine

// Runs one state-machine pass on the given buffer and address set; answers the command register
// once the pass is over (or after `polls` polls).
uint32_t RunPass(uint32_t start, uint32_t words, bool second, uint32_t* first_read = nullptr,
                 uint32_t polls = 200000) {
  W32(SimBoard::REG_SM_COUNT, (words & 0xFFFF) | (second ? 0x20000000u : 0));
  W32(SimBoard::REG_SM_CMD, R32(SimBoard::REG_SM_CMD) | start);
  uint32_t v = R32(SimBoard::REG_SM_CMD);
  if (first_read != nullptr) *first_read = v;
  for (uint32_t n = 0; n < polls && (v & 0xFF) != 0; ++n) v = R32(SimBoard::REG_SM_CMD);
  return v;
}

// Address set for a page at each DUT's own row: two column cycles, two row cycles.
void SetSmAddress(const std::array<uint32_t, 4>& rows, bool second) {
  uint32_t words[5] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    words[2] |= (rows[i] & 0xFF) << (8 * i);
    words[3] |= ((rows[i] >> 8) & 0xFF) << (8 * i);
  }
  for (uint32_t j = 0; j < 5; ++j) W32(SimBoard::ADDR_REGS_OFS + (second ? 0x20 : 0) + 4 * j, words[j]);
}

void SmConfigure(uint32_t width, bool interleaved) {
  W32(SimBoard::REG_SM_CFG, 4 | 0x10 | (interleaved ? 0x20 : 0) | (width == 16 ? 0x400 : 0x300));
  W16(SimBoard::REG_CMP_MASK, width == 8 ? 0xFF00 : 0);
}

struct SmCase {
  uint32_t width;
  uint16_t version;  // 0xF116 keeps records and byte counts, 0xF110 nibble counts
};

void PrintTo(const SmCase& c, std::ostream* os) {
  *os << "x" << c.width << " FPGA 0x" << std::hex << c.version;
}

class SimBoardSm : public ::testing::TestWithParam<SmCase> {};

TEST_P(SimBoardSm, ProgramThenCompareCountsBitErrors) {
  const SmCase& c = GetParam();
  SimBoardConfig cfg;
  cfg.m_FpgaVersion = c.version;
  BoardFixture f(cfg, c.width);
  const uint32_t bpw = c.width / 8;
  const std::array<uint32_t, 4> blocks = {3, 0, 9, 14};
  std::array<uint32_t, 4> rows{};
  for (uint32_t i = 0; i < 4; ++i) rows[i] = blocks[i] * kPagesPerBlock + 1;
  const std::vector<uint8_t> page = Pattern(kPageWords * bpw, 0x21);
  SmConfigure(c.width, false);

  // Program from the second buffer: busy first, finished once the devices' program time is over.
  const plat::BusAddr second =
      kBase + (f.Board().HasSecondBram() ? SimBoard::BRAM2_OFS : SimBoard::BRAM_OFS + 0x1000);
  plat::BusWriteBlock(second, page.data(), page.size());
  SetSmAddress(rows, true);
  const uint64_t t0 = plat::VClock::NowNs();
  uint32_t first = 0;
  EXPECT_EQ(RunPass(0x100, kPageWords, true, &first) & 0xFF, 0u);
  EXPECT_NE(first & 0xFF, 0u) << "a poll right after the start sees the pass busy";
  EXPECT_GE(plat::VClock::NowNs() - t0, 200'000u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.Nand(i).PageBytes(blocks[i], 1), page) << "DUT " << i;
    EXPECT_EQ(f.Nand(i).StoredPages(), 1u);
  }

  // Compare from the first buffer: clean, then with bit flips on DUTs 3 and 4.
  plat::BusWriteBlock(kBase + SimBoard::BRAM_OFS, page.data(), page.size());
  SetSmAddress(rows, false);
  EXPECT_EQ(RunPass(0x200, kPageWords, false) & 0xFF, 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_BITERR), 0u);

  f.Nand(2).AddBitFlip({blocks[2], 1, 5, 0x0003, true});
  f.Nand(3).AddBitFlip({blocks[3], 1, 7, 0x0010, true});
  f.Nand(3).AddBitFlip({blocks[3], 1, 70, 0x0081, true});
  EXPECT_EQ(RunPass(0x200, kPageWords, false) & 0xFF, 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0b1100u);
  if (f.Board().HasBitErrRecords()) {
    EXPECT_EQ(R32(SimBoard::REG_SM_BITERR), (2u << 16) | (3u << 24));
    EXPECT_EQ(R32(SimBoard::BITERR_REC_OFS + 0), (5u << 16) | (2u << 8));
    EXPECT_EQ(R32(SimBoard::BITERR_REC_OFS + 4), (7u << 16) | (1u << 12));
    EXPECT_EQ(R32(SimBoard::BITERR_REC_OFS + 8), (70u << 16) | (2u << 12));
    EXPECT_EQ(R32(SimBoard::BITERR_REC_OFS + 12), 0u);
  } else {
    EXPECT_EQ(R32(SimBoard::REG_SM_BITERR), (2u << 8) | (3u << 12));
  }

  // A compare of fewer words leaves the flipped spare word out; a reset clears every result.
  EXPECT_EQ(RunPass(0x200, 64, false) & 0xFF, 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0b1100u);
  EXPECT_EQ(R32(SimBoard::REG_SM_BITERR),
            f.Board().HasBitErrRecords() ? (2u << 16) | (1u << 24) : (2u << 8) | (1u << 12));
  W32(SimBoard::REG_SM_CMD, R32(SimBoard::REG_SM_CMD) | 0x10000);
  W32(SimBoard::REG_SM_CMD, 0);
  EXPECT_EQ(R32(SimBoard::REG_SM_CMD), 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_BITERR), 0u);
}

TEST_P(SimBoardSm, FailedPagesAreNeverReportedAsPassed) {
  const SmCase& c = GetParam();
  SimBoardConfig cfg;
  cfg.m_FpgaVersion = c.version;
  BoardFixture f(cfg, c.width);
  const uint32_t bpw = c.width / 8;
  const std::array<uint32_t, 4> rows = {2 * kPagesPerBlock, 4 * kPagesPerBlock, 6 * kPagesPerBlock,
                                        8 * kPagesPerBlock};
  const std::vector<uint8_t> page = Pattern(kPageWords * bpw, 0x77);
  SmConfigure(c.width, true);
  plat::BusWriteBlock(kBase + SimBoard::BRAM_OFS, page.data(), page.size());
  SetSmAddress(rows, false);

  // DUT 1: a weak cell seen by the interleaved verify; DUT 2: program status failure; DUT 4:
  // write protect held.
  f.Nand(0).AddBitFlip({2, 0, 9, 0x0004, true});
  f.Nand(1).AddProgramFault({4, 0, 0});
  f.Nand(3).SetWriteProtect(true);
  EXPECT_EQ(RunPass(0x100, kPageWords, false) & 0xFF, 0u);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0b1011u);
  EXPECT_EQ(f.Nand(2).PageBytes(6, 0), page);
  EXPECT_EQ(f.Nand(2).Stats().m_PageReads, 1u) << "the good DUT is read back";
  EXPECT_EQ(f.Nand(1).Stats().m_PageReads, 0u) << "a failed page is not read back";
  const uint32_t errs = R32(SimBoard::REG_SM_BITERR);
  EXPECT_EQ(f.Board().HasBitErrRecords() ? errs & 0xFF : errs & 0xF, 1u);
  EXPECT_EQ(errs & ~0xFFu, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimBoardSm,
                         ::testing::Values(SmCase{8, 0xF116}, SmCase{16, 0xF116}, SmCase{8, 0xF110},
                                           SmCase{16, 0xF110}));

struct TimeoutCase {
  const char* name;
  uint64_t ready_timeout_ns;
  uint64_t watchdog_ns;
  uint32_t expect_low;  // command register low byte after the pass
  uint32_t expect_compq;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
  *os << c.name;
}

class SimBoardSmTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(SimBoardSmTimeout, StuckBusyDutTimesOut) {
  const TimeoutCase& c = GetParam();
  SimBoardConfig cfg;
  cfg.m_SmReadyTimeoutNs = c.ready_timeout_ns;
  cfg.m_SmWatchdogNs = c.watchdog_ns;
  BoardFixture f(cfg);
  SmConfigure(16, false);
  const std::vector<uint8_t> page = Pattern(kPageWords * 2, 1);
  plat::BusWriteBlock(kBase + SimBoard::BRAM_OFS, page.data(), page.size());
  SetSmAddress({4, 8, 12, 16}, false);
  f.Nand(1).SetStuckBusy(true);

  // The processor gives up after its poll budget; the bits stay until a reset.
  const uint32_t v = RunPass(0x100, kPageWords, false, nullptr, 100000);
  EXPECT_EQ(v & 0xFF, c.expect_low) << c.name;
  EXPECT_EQ(R32(SimBoard::REG_SM_CMD) & 0xFF, c.expect_low) << c.name;
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), c.expect_compq) << c.name;
  W32(SimBoard::REG_SM_CMD, R32(SimBoard::REG_SM_CMD) | 0x10000);
  W32(SimBoard::REG_SM_CMD, R32(SimBoard::REG_SM_CMD) & ~0x10000u);
  EXPECT_EQ(R32(SimBoard::REG_SM_CMD), 0u) << c.name;
  EXPECT_FALSE(f.Board().SmRunning());
}

INSTANTIATE_TEST_SUITE_P(Limits, SimBoardSmTimeout,
                         ::testing::Values(TimeoutCase{"dut time-out", 2'000'000, 50'000'000, 0x20, 0},
                                           TimeoutCase{"watchdog", 0, 1'000'000, 0x01, 0}));

TEST(SimBoardStream, StreamCompareReadsThePageRamWithoutAReadCommand) {
  SimBoardConfig cfg;
  cfg.m_FpgaVersion = 0xF117;
  cfg.m_FpgaRevision = 0;
  BoardFixture f(cfg);
  const std::vector<uint8_t> page = Pattern(kPageWords * 2, 0x3C);

  // The streaming window and the FPGA's page RAM are one memory; the page sits 0x2400 bytes in.
  plat::BusWriteBlock(SimBoard::kStreamWindowAddr + 0x2400, page.data(), page.size());
  EXPECT_EQ(plat::BusRead32(kBase + SimBoard::STREAM_RAM_OFS + 0x2400), plat::LoadBe32(page.data()));
  SmConfigure(16, false);
  W32(SimBoard::REG_SM_LEN2, 0x2400 / 2);
  SetSmAddress({5, 5, 5, 5}, true);
  EXPECT_EQ(RunPass(0x100, kPageWords, true) & 0xFF, 0u);
  EXPECT_EQ(f.Nand(0).PageBytes(1, 1), page);

  // The processor starts the page read; the 0x400 compare only clocks the data out.
  BoardFixture::Command(0x00);
  BoardFixture::PageAddress({5, 5, 5, 5});
  BoardFixture::Command(0x30);
  plat::DelayUs(30);
  const uint64_t reads = f.Nand(0).Stats().m_Commands[0x00];
  f.Board().StreamRam()[0x2400 + 2 * 10 + 1] ^= 0x01;  // the stream disagrees in one bit
  EXPECT_EQ(RunPass(0x400, kPageWords, true) & 0xFF, 0u);
  EXPECT_EQ(f.Nand(0).Stats().m_Commands[0x00], reads);
  EXPECT_EQ(R32(SimBoard::REG_SM_COMPQ), 0xFu);
  EXPECT_EQ(R32(SimBoard::REG_SM_BITERR), 0x01010101u);
  EXPECT_EQ(R32(SimBoard::BITERR_REC_OFS), (10u << 16) | 0x1111u);
}

}  // namespace
