// The board's short ways for gang-port data and state-machine polls (SimBoardConfig::m_FastAccess)
// change nothing: one job on every FPGA path, with faults that make the module take its failure
// paths, runs with them on and off, and every bus access (in order, with its value and its
// virtual time from the job's start), every operation's answer, report, event-log line and modelled time, the
// board's and devices' counters and every device's contents come out the same. The same again with
// the module's runs of accesses (gang-port data, compares, status and state-machine polls) handed to the
// board as runs, which it takes in one step where it can: each run's answer and the clock after it, and
// everything else, come out as with the short ways off, and as access by access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "platform/bus/Bus.h"
#include "platform/bus/Clock.h"
#include "sim/SimProgrammer.h"
#include "sim/board/SimBoard.h"
#include "sim/nand/SimNand.h"

namespace {

using sim::FPGA_KIND_E;
using sim::OpResult;
using sim::SimProgrammer;

// Forwards every access to the board and writes it down. A run of accesses goes to the board as
// single accesses, or (forward_runs) as the run, written down as one entry.
class RecordingBus final : public plat::Bus {
 public:
  RecordingBus(plat::Bus& board, bool forward_runs)
      : m_board(board), m_forward_runs(forward_runs), m_start_ns(plat::VClock::NowNs()) {}

  uint8_t Read8(plat::BusAddr a) override { return static_cast<uint8_t>(Note('r', 1, a, m_board.Read8(a))); }
  uint16_t Read16(plat::BusAddr a) override {
    return static_cast<uint16_t>(Note('r', 2, a, m_board.Read16(a)));
  }
  uint32_t Read32(plat::BusAddr a) override { return Note('r', 4, a, m_board.Read32(a)); }
  void Write8(plat::BusAddr a, uint8_t v) override {
    Note('w', 1, a, v);
    m_board.Write8(a, v);
  }
  void Write16(plat::BusAddr a, uint16_t v) override {
    Note('w', 2, a, v);
    m_board.Write16(a, v);
  }
  void Write32(plat::BusAddr a, uint32_t v) override {
    Note('w', 4, a, v);
    m_board.Write32(a, v);
  }
  void ReadBlock(plat::BusAddr a, uint8_t* dst, size_t n) override {
    m_board.ReadBlock(a, dst, n);
    Note('R', static_cast<uint32_t>(n), a, Sum(dst, n));
  }
  void WriteBlock(plat::BusAddr a, const uint8_t* src, size_t n) override {
    Note('W', static_cast<uint32_t>(n), a, Sum(src, n));
    m_board.WriteBlock(a, src, n);
  }
  void WriteRun16(plat::BusAddr a, const uint16_t* v, size_t n) override {
    if (!m_forward_runs) return Bus::WriteRun16(a, v, n);
    m_board.WriteRun16(a, v, n);
    Note('S', static_cast<uint32_t>(n), a, Sum(v, n));
  }
  uint16_t WriteReadRun16(plat::BusAddr wr, plat::BusAddr rd, const uint16_t* v, size_t n) override {
    if (!m_forward_runs) return Bus::WriteReadRun16(wr, rd, v, n);
    const uint16_t any = m_board.WriteReadRun16(wr, rd, v, n);
    Note('C', static_cast<uint32_t>(n), wr, Sum(v, n), rd);
    Note('c', 2, rd, any);
    return any;
  }
  uint32_t PollRun32(plat::BusAddr a, uint32_t mask, uint32_t turns, uint32_t max, uint32_t* reads) override {
    if (!m_forward_runs) return Bus::PollRun32(a, mask, turns, max, reads);
    uint32_t n = 0;
    const uint32_t value = m_board.PollRun32(a, mask, turns, max, &n);
    if (reads != nullptr) *reads = n;
    Note('P', n, a, value, mask ^ turns << 24 ^ max);
    return value;
  }
  uint16_t PollRun16(plat::BusAddr a, uint16_t mask, uint32_t turns, uint32_t max, uint32_t* reads) override {
    if (!m_forward_runs) return Bus::PollRun16(a, mask, turns, max, reads);
    uint32_t n = 0;
    const uint16_t value = m_board.PollRun16(a, mask, turns, max, &n);
    if (reads != nullptr) *reads = n;
    Note('Q', n, a, value, mask ^ turns << 16 ^ max);
    return value;
  }
  uint32_t ReadSpr(uint32_t spr) override { return Note('s', 4, spr, m_board.ReadSpr(spr)); }

  struct Access {
    char kind;
    uint32_t width;
    uint32_t addr;
    uint32_t value;
    uint64_t ns;
    uint32_t more;  // a run: its other address or its loop's parameters
    bool operator==(const Access&) const = default;
  };
  const std::vector<Access>& Accesses() const { return m_accesses; }
  size_t Count(char kind) const {
    return static_cast<size_t>(std::count_if(m_accesses.begin(), m_accesses.end(),
                                             [kind](const Access& a) { return a.kind == kind; }));
  }

 private:
  uint32_t Note(char kind, uint32_t width, uint32_t addr, uint32_t value, uint32_t more = 0) {
    m_accesses.push_back(Access{kind, width, addr, value, plat::VClock::NowNs() - m_start_ns, more});
    return value;
  }
  template <typename T>
  static uint32_t Sum(const T* p, size_t n) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
  }

  plat::Bus& m_board;
  bool m_forward_runs;
  uint64_t m_start_ns;  // times are taken from here
  std::vector<Access> m_accesses;
};

// Everything a job leaves that a user or a test can see.
struct JobRecord {
  std::vector<RecordingBus::Access> bus;
  std::vector<std::string> ops;  // per operation: answer, sockets, reports, events, time
  std::vector<std::vector<uint8_t>> dumps;
  std::vector<std::vector<uint8_t>> reads;
  std::vector<std::vector<uint8_t>> nand_stats;
  std::vector<uint8_t> board_stats;
  size_t write_runs = 0, compare_runs = 0, poll_runs = 0, gang_poll_runs = 0;  // runs handed to the board
};

template <typename T>
std::vector<uint8_t> Bytes(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

std::string Describe(const OpResult& r) {
  std::string s = r.Describe() + " code " + std::to_string(r.code) + " time " + std::to_string(r.time_ns);
  for (int k = 1; k <= 4; ++k) s += " s" + std::to_string(static_cast<int>(r.Socket(k)));
  s += " reports " + std::to_string(r.reports.size());
  for (const std::string& line : r.event_log) s += "\n" + line;
  return s;
}

JobRecord RunJob(FPGA_KIND_E fpga, uint8_t width, bool fast, bool runs) {
  constexpr uint32_t kBlocks = 16, kPages = 4, kMain = 64, kSpare = 8;
  SimProgrammer::Options o;
  o.test_device = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, width);
  o.board = SimProgrammer::BoardConfig(fpga);
  o.board.m_FastAccess = fast;
  o.values["Bad block handling type"] = 1;
  const uint32_t page_bytes = (kMain + kSpare) * width / 8;
  o.image.resize(size_t{12} * kPages * page_bytes);
  for (size_t i = 0; i < o.image.size(); ++i) {
    const bool spare = i % page_bytes >= kMain * width / 8u;
    o.image[i] = spare ? 0xFF : static_cast<uint8_t>(i * 7 + i / 251);
  }
  // Socket 1: a factory bad block; socket 2: a page that fails to program once (the block is
  // replaced); socket 3: a bit that reads inverted (verify fails); socket 4: clean.
  for (size_t i = 0; i < 4; ++i) o.sockets[i].device = SimProgrammer::DeviceConfigFor(*o.test_device);
  o.sockets[0].factory_bad = {5};
  o.sockets[1].device->m_ProgramFaults.push_back({3, 1, 1});
  o.sockets[2].device->m_BitFlips.push_back({6, 2, 9, 0x0004, true});

  // Both runs start at the same reading of the virtual clock (the board's timer counts from it).
  plat::VClock::SetNs(1'000'000);
  JobRecord rec;
  SimProgrammer prog(std::move(o));
  EXPECT_NE(prog.Start(), nullptr) << prog.FailureReason();
  RecordingBus bus(prog.Board(), runs);
  plat::BusAttach(&bus);
  for (OpResult r : {prog.Initialize(), prog.PowerUp(), prog.Erase(), prog.Program(), prog.Verify(),
                     prog.Read(1), prog.Read(4), prog.PowerDown()}) {
    rec.ops.push_back(Describe(r));
    rec.reads.push_back(r.read_data);
  }
  plat::BusAttach(&prog.Board());
  rec.bus = bus.Accesses();
  for (int s = 1; s <= 4; ++s) {
    rec.dumps.push_back(prog.Device(s)->Dump());
    rec.nand_stats.push_back(Bytes(prog.Device(s)->Stats()));
  }
  rec.board_stats = Bytes(prog.Board().Stats());
  rec.write_runs = bus.Count('S');
  rec.compare_runs = bus.Count('C');
  rec.poll_runs = bus.Count('P');
  rec.gang_poll_runs = bus.Count('Q');
  EXPECT_TRUE(prog.Teardown()) << prog.FailureReason();
  return rec;
}

struct PathCase {
  const char* name;
  FPGA_KIND_E fpga;
  uint8_t width;
};

// The two jobs left the same record: the bus (when `bus`: every access or run, in order, with its
// value and time), the operations' answers, reads, counters and dumps.
void ExpectSameJob(const JobRecord& a, const JobRecord& b, bool bus) {
  if (bus) {
    for (size_t i = 0; i < std::min(a.bus.size(), b.bus.size()); ++i) {
      const auto& x = a.bus[i];
      const auto& y = b.bus[i];
      ASSERT_EQ(x, y) << "access " << i << ": " << x.kind << x.width << " 0x" << std::hex << x.addr << " = 0x"
                      << x.value << " at " << std::dec << x.ns << " vs " << y.kind << y.width << " 0x"
                      << std::hex << y.addr << " = 0x" << y.value << " at " << std::dec << y.ns;
    }
    ASSERT_EQ(a.bus.size(), b.bus.size());
  }
  EXPECT_EQ(a.ops, b.ops);
  EXPECT_EQ(a.reads, b.reads);
  EXPECT_EQ(a.nand_stats, b.nand_stats);
  EXPECT_EQ(a.board_stats, b.board_stats);
  ASSERT_EQ(a.dumps.size(), b.dumps.size());
  for (size_t s = 0; s < a.dumps.size(); ++s) EXPECT_TRUE(a.dumps[s] == b.dumps[s]) << "socket " << s + 1;
}

class SimFastAccess : public ::testing::TestWithParam<PathCase> {};

TEST_P(SimFastAccess, OnAndOffGiveTheSameJob) {
  const PathCase& c = GetParam();
  const JobRecord slow = RunJob(c.fpga, c.width, false, false);
  const JobRecord fast = RunJob(c.fpga, c.width, true, false);
  ASSERT_GT(slow.bus.size(), 1000u);
  ExpectSameJob(slow, fast, true);
  // The job did what it was set up for: the program went through and verify found socket 3's bit.
  // The faults did what they were set for: socket 2's program failed, socket 3's verify.
  EXPECT_NE(slow.ops[3].find(" s2 s3 s2 s2"), std::string::npos) << slow.ops[3];
  EXPECT_NE(slow.ops[4].find(" s2 s1 s3 s2"), std::string::npos) << slow.ops[4];
}

TEST_P(SimFastAccess, RunsOnAndOffGiveTheSameJob) {
  const PathCase& c = GetParam();
  const JobRecord slow = RunJob(c.fpga, c.width, false, false);
  const JobRecord slow_runs = RunJob(c.fpga, c.width, false, true);
  const JobRecord fast_runs = RunJob(c.fpga, c.width, true, true);
  // The module's data and polls went to the board as runs: the gang port's data and status polls
  // on the plain bus, the state machine's polls where it programs and compares.
  EXPECT_GE(fast_runs.gang_poll_runs, 40u);
  if (c.fpga == FPGA_KIND_E::STANDARD) {
    EXPECT_GE(fast_runs.write_runs, 40u);
    EXPECT_GE(fast_runs.compare_runs, 40u);
  } else {
    EXPECT_GE(fast_runs.poll_runs, 40u);
  }
  ExpectSameJob(slow_runs, fast_runs, true);
  ExpectSameJob(slow, fast_runs, false);
  EXPECT_EQ(slow.bus.back().ns, fast_runs.bus.back().ns);
}

INSTANTIATE_TEST_SUITE_P(Paths, SimFastAccess,
                         ::testing::Values(PathCase{"Standard16", FPGA_KIND_E::STANDARD, 16},
                                           PathCase{"Standard8", FPGA_KIND_E::STANDARD, 8},
                                           PathCase{"StateMachine16", FPGA_KIND_E::STATE_MACHINE, 16},
                                           PathCase{"StateMachine8", FPGA_KIND_E::STATE_MACHINE, 8},
                                           PathCase{"Streaming16", FPGA_KIND_E::STREAMING, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// One state-machine pass on a board of its own, polled as the module polls it (a poll run), with
// a DUT that never becomes ready where the case says so: what the poll answers, when, and what
// the board and devices hold after it.
struct PollCase {
  const char* name;
  uint64_t ready_timeout_ns;
  uint64_t watchdog_ns;
  int stuck;       // DUT that stays busy, -1 none
  uint32_t turns;  // the poll loop's pause
  uint32_t polls;  // the poll budget
  uint32_t low;    // the command register's low byte the poll ends on
};

struct PollRecord {
  uint32_t value = 0, reads = 0;
  uint64_t ns = 0;
  std::vector<uint32_t> regs;
  std::vector<std::vector<uint8_t>> stats;
  std::vector<std::vector<uint8_t>> pages;
  bool operator==(const PollRecord&) const = default;
};

PollRecord PollPass(const PollCase& c, bool fast) {
  using sim::SimBoard;
  constexpr plat::BusAddr kBase = SimBoard::kFpgaBase;
  constexpr uint32_t kWords = 64 + 8;  // a page of the small device
  sim::SimBoardConfig cfg;
  cfg.m_SmReadyTimeoutNs = c.ready_timeout_ns;
  cfg.m_SmWatchdogNs = c.watchdog_ns;
  cfg.m_FastAccess = fast;
  SimBoard board(cfg);
  std::unique_ptr<sim::SimNand> nand[4];
  for (uint32_t i = 0; i < 4; ++i) {
    nand[i] = std::make_unique<sim::SimNand>(sim::SimNandConfig::Small(16));
    board.SetDevice(i, nand[i].get());
  }
  plat::BusAttach(&board);
  board.NandPins(static_cast<PIN_NAME_E>(10), static_cast<PIN_NAME_E>(187), static_cast<PIN_NAME_E>(188),
                 static_cast<PIN_NAME_E>(189));
  board.Supply(1, 180);
  board.PinLevel(PIN_CE, PIN_LEVEL_LOW);
  plat::VClock::SetNs(3'000'000);
  plat::BusWrite16(kBase + SimBoard::REG_DUT_SELECT, 0xF000);
  // x16, four address cycles, the two-command read, verify interleaved: both ready waits.
  plat::BusWrite32(kBase + SimBoard::REG_SM_CFG, 4 | 0x10 | 0x20 | 0x400);
  std::vector<uint8_t> page(2 * kWords);
  for (size_t k = 0; k < page.size(); ++k) page[k] = static_cast<uint8_t>(k * 13 + 5);
  plat::BusWriteBlock(kBase + SimBoard::BRAM_OFS, page.data(), page.size());
  // Row bytes, DUT i's in bits 8i..8i+7: DUT i programs row 4 (i + 1), page 0 of block i + 1.
  plat::BusWrite32(kBase + SimBoard::ADDR_REGS_OFS + 8, 0x100C0804);
  if (c.stuck >= 0) nand[c.stuck]->SetStuckBusy(true);
  plat::BusWrite32(kBase + SimBoard::REG_SM_COUNT, kWords);
  plat::BusWrite32(kBase + SimBoard::REG_SM_CMD, plat::BusRead32(kBase + SimBoard::REG_SM_CMD) | 0x100);

  PollRecord r;
  r.value = plat::BusPollRun32(kBase + SimBoard::REG_SM_CMD, 0xFF, c.turns, c.polls, &r.reads);
  r.ns = plat::VClock::NowNs();
  for (uint32_t off : {SimBoard::REG_SM_CMD, SimBoard::REG_SM_COMPQ, SimBoard::REG_SM_BITERR})
    r.regs.push_back(plat::BusRead32(kBase + off));
  r.stats.push_back(Bytes(board.Stats()));
  for (uint32_t i = 0; i < 4; ++i) {
    r.stats.push_back(Bytes(nand[i]->Stats()));
    r.pages.push_back(nand[i]->PageBytes(i + 1, 0));
  }
  plat::BusAttach(nullptr);
  return r;
}

class SimFastPoll : public ::testing::TestWithParam<PollCase> {};

TEST_P(SimFastPoll, OnAndOffGiveTheSamePass) {
  const PollCase& c = GetParam();
  const PollRecord slow = PollPass(c, false);
  const PollRecord fast = PollPass(c, true);
  EXPECT_EQ(slow, fast) << "value 0x" << std::hex << slow.value << " / 0x" << fast.value << std::dec
                        << ", reads " << slow.reads << " / " << fast.reads << ", at " << slow.ns << " / "
                        << fast.ns;
  // The pass ended as the case is meant to: done (low byte 0), a DUT's time-out (bit 4 + i), the
  // watchdog (bit 0), or still busy (0x02) when the poll budget ran out.
  EXPECT_EQ(slow.value & 0xFF, c.low);
  EXPECT_GT(slow.reads, 20u);
  if (c.low == 0) {
    EXPECT_EQ(slow.regs[1], 0u) << "the read-back compares clean";
    for (const std::vector<uint8_t>& p : slow.pages) EXPECT_NE(p, std::vector<uint8_t>(p.size(), 0xFF));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SimFastPoll,
    ::testing::Values(PollCase{"Clean", 2'000'000, 50'000'000, -1, 1, 1'000'000, 0x00},
                      PollCase{"EveryCycle", 2'000'000, 50'000'000, -1, 0, 1'000'000, 0x00},
                      PollCase{"OddPause", 2'000'000, 50'000'000, -1, 13, 1'000'000, 0x00},
                      PollCase{"ReadyTimeout", 2'000'000, 50'000'000, 1, 1, 1'000'000, 0x20},
                      PollCase{"Watchdog", 0, 1'000'000, 2, 1, 1'000'000, 0x01},
                      PollCase{"NoLimits", 0, 0, 3, 7, 20'000, 0x02},
                      PollCase{"BudgetEnds", 2'000'000, 50'000'000, -1, 1, 1'000, 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
