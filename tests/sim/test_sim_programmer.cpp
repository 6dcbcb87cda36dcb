// The simulated programmer as a job runner sees it: the devices it builds from a device
// description, a job on four sockets from the handshake to power-down (the scan's per-socket
// lines, a wrong device, program, verify, read back), errors caught at the call boundary, saved
// devices, and nothing left behind after teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "frame/lm_alg.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "include/FlashAlg.h"
#include "sim/SimProgrammer.h"
#include "stdnand/StdNand.h"
#include "tests/frame/FrameTestAlg.h"

namespace {

using sim::FPGA_KIND_E;
using sim::OpResult;
using sim::PROG_OP_E;
using sim::SimProgrammer;
using sim::SKT_RESULT_E;

constexpr uint32_t kSkipScheme = 1;  // "Skip Bad Blocks"
constexpr uint32_t kBlocks = 16;
constexpr uint32_t kPages = 8;
constexpr uint32_t kMain = 64;
constexpr uint32_t kSpare = 8;
constexpr uint32_t kImageBlocks = 12;
constexpr uint64_t kProgramNs = 200'000;  // the devices' tPROG

// Factory bad blocks of sockets 1..4: all different, within the description's limit of 2.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3, 7}, {}, {2, 5}, {1}}};

uint32_t PageBytes(uint32_t width) {
  return (kMain + kSpare) * width / 8;
}

// Asymmetric data, every page different; the first 8 spare bytes stay all ones (no bad-block
// mark in the image).
std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t width) {
  const uint32_t pb = PageBytes(width);
  const uint32_t main_bytes = kMain * width / 8;
  std::vector<uint8_t> img(static_cast<size_t>(blocks) * kPages * pb);
  uint32_t x = 0x2545F491u;
  for (size_t k = 0; k < img.size(); ++k) {
    x = x * 1103515245u + 12345u;
    img[k] = static_cast<uint8_t>((x >> 16) ^ k);
    const size_t in_page = k % pb;
    if (in_page >= main_bytes && in_page < main_bytes + 8) img[k] = 0xFF;
  }
  return img;
}

std::vector<uint8_t> ImagePage(const std::vector<uint8_t>& img, uint32_t width, uint32_t blk, uint32_t page) {
  const size_t pb = PageBytes(width);
  const auto at = static_cast<std::ptrdiff_t>((static_cast<size_t>(blk) * kPages + page) * pb);
  return {img.begin() + at, img.begin() + at + static_cast<std::ptrdiff_t>(pb)};
}

// Logical block l of a socket lies on its (l+1)-th good block.
uint32_t PhysOf(int socket, uint32_t logical) {
  const auto& bad = kBad[static_cast<size_t>(socket - 1)];
  uint32_t good = 0;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == logical) return b;
  }
  return 0xFFFFFFFF;
}

// A job on the small test device, four sockets with their own bad blocks.
SimProgrammer::Options SmallJob(FPGA_KIND_E fpga, uint8_t width, std::vector<uint8_t> image = {}) {
  SimProgrammer::Options o;
  o.test_device = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, width);
  o.board = SimProgrammer::BoardConfig(fpga);
  for (size_t i = 0; i < 4; ++i) o.sockets[i].factory_bad = kBad[i];
  o.values["Bad block handling type"] = kSkipScheme;
  o.image = std::move(image);
  return o;
}

void ExpectAllSockets(const OpResult& r, SKT_RESULT_E want) {
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(r.Socket(s), want) << r.Describe() << ", socket " << s;
}

// Teardown acknowledged, and nothing left behind: pool blocks, host buffers, signal buffers.
void ExpectCleanTeardown(SimProgrammer& prog) {
  EXPECT_TRUE(prog.Teardown()) << prog.FailureReason();
  for (const std::string& p : prog.TeardownProblems()) ADD_FAILURE() << p;
  EXPECT_TRUE(prog.Host().UsageErrors().empty());
}

// ---- The devices a description describes ----

struct DeviceCase {
  const char* name;
  TestDeviceDescription desc;
  uint32_t width, column_cycles, row_cycles;
  sim::READ_FORM_E form;
  std::vector<uint32_t> ce_pins;
  std::vector<uint16_t> id2;  // per die
  uint32_t mark_word, mark_page;
};

TestDeviceDescription WithStyle(TestDeviceDescription d, uint32_t ale_style, uint32_t flags_a,
                                uint32_t flags_c) {
  d.m_Params.ale_style = ale_style;
  d.m_Parms.flags_a = flags_a;
  d.m_Parms.flags_c |= flags_c;
  return d;
}
TestDeviceDescription WithDies(TestDeviceDescription d) {
  std::vector<NandDieInfo> dies(2);
  dies[0] = {0x00B1, 8, 0, 7, {}};
  dies[1] = {0x00C1, 9, 8, 15, {}};
  d.SetDies(dies);
  return d;
}
TestDeviceDescription WithImplicitMark(TestDeviceDescription d, bool eight_bit_marking) {
  d.m_Parms.mark_pos = 0;
  d.m_bUse8BitBBMarking = eight_bit_marking;
  return d;
}

const TestDeviceDescription kSmall16 = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, 16);
const TestDeviceDescription kSmall8 = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, 8);

const DeviceCase kDeviceCases[] = {
    {"BuildDevice",
     TestDeviceDescription::Build(),
     16,
     2,
     2,
     sim::READ_FORM_E::TWO_COMMAND,
     {8},
     {0x00B1},
     0,
     0},
    {"Small8_Style0_OneCommand_LastPageMark",
     WithStyle(kSmall8, 0, 0, 0x10),
     8,
     1,
     2,
     sim::READ_FORM_E::ONE_COMMAND,
     {8},
     {0x00B1},
     0,
     kPages - 1},
    {"Small16_Style1",
     WithStyle(kSmall16, 1, 1, 0),
     16,
     1,
     3,
     sim::READ_FORM_E::TWO_COMMAND,
     {8},
     {0x00B1},
     0,
     0},
    {"Small16_Style5_PageBeforeLastMark",
     WithStyle(kSmall16, 5, 0x10, 0x20),
     16,
     2,
     3,
     sim::READ_FORM_E::TWO_COMMAND,
     {8},
     {0x00B1},
     0,
     kPages - 2},
    {"TwoDies", WithDies(kSmall16), 16, 2, 2, sim::READ_FORM_E::TWO_COMMAND, {8, 9}, {0x00B1, 0x00C1}, 0, 0},
    {"ImplicitMark_x8",
     WithImplicitMark(kSmall8, false),
     8,
     2,
     2,
     sim::READ_FORM_E::TWO_COMMAND,
     {8},
     {0x00B1},
     5,
     0},
    {"ImplicitMark_x16_8BitMarking",
     WithImplicitMark(kSmall16, true),
     16,
     2,
     2,
     sim::READ_FORM_E::TWO_COMMAND,
     {8},
     {0x00B1},
     2,
     0},
};

class SimProgrammerDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(SimProgrammerDevice, FollowsTheDescription) {
  const DeviceCase& c = GetParam();
  const sim::SimNandConfig cfg = SimProgrammer::DeviceConfigFor(c.desc);
  EXPECT_EQ(cfg.Check(), "");
  EXPECT_EQ(cfg.m_Blocks, c.desc.m_Params.dev_blocks);
  EXPECT_EQ(cfg.m_PagesPerBlock, c.desc.m_Params.pages_per_blk);
  EXPECT_EQ(cfg.m_MainWords, c.desc.m_Params.main_words);
  EXPECT_EQ(cfg.m_SpareWords, c.desc.m_Params.spare_words);
  EXPECT_EQ(cfg.m_Width, c.width);
  EXPECT_EQ(cfg.m_ColumnCycles, c.column_cycles);
  EXPECT_EQ(cfg.m_RowCycles, c.row_cycles);
  EXPECT_EQ(cfg.m_ReadForm, c.form);
  ASSERT_EQ(cfg.m_Dies.size(), c.ce_pins.size());
  uint32_t next_block = 0;
  for (size_t d = 0; d < cfg.m_Dies.size(); ++d) {
    EXPECT_EQ(cfg.m_Dies[d].m_CePin, c.ce_pins[d]);
    EXPECT_EQ(cfg.m_Dies[d].m_FirstBlock, next_block);
    next_block = cfg.m_Dies[d].m_LastBlock + 1;
    EXPECT_EQ(cfg.m_Dies[d].m_IdWords, (std::vector<uint16_t>{0x0001, c.id2[d]}));
  }
  EXPECT_EQ(next_block, cfg.m_Blocks);
  EXPECT_EQ(cfg.m_DefaultMark.m_SpareWord, c.mark_word);
  EXPECT_EQ(cfg.m_DefaultMark.m_Pages, std::vector<uint32_t>{c.mark_page});
  EXPECT_EQ(cfg.m_DefaultMark.m_Value, 0x0000);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerDevice, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The handshake creates the NAND algorithm ----

struct CreateCase {
  const char* name;
  bool build_device;  // this build's description through AlgoCreate, else the small test one
  FPGA_KIND_E fpga;
  sim::BOARD_KIND_E board;
  uint32_t sectors;
};

const CreateCase kCreateCases[] = {
    {"BuildDescription_StateMachine_Cs3", true, FPGA_KIND_E::STATE_MACHINE, sim::BOARD_KIND_E::FPGA_CS3,
     1024},
    {"TestDescription_Standard_Cs0", false, FPGA_KIND_E::STANDARD, sim::BOARD_KIND_E::FPGA_CS0, kBlocks},
    {"TestDescription_Streaming_Cs3", false, FPGA_KIND_E::STREAMING, sim::BOARD_KIND_E::FPGA_CS3, kBlocks},
};

class SimProgrammerCreate : public ::testing::TestWithParam<CreateCase> {};

// Each case is a fresh load of the module in the same process: the cases run one after another.
TEST_P(SimProgrammerCreate, HandshakeHandsOutAStdNandThatInitializes) {
  const CreateCase& c = GetParam();
  SimProgrammer::Options o = SmallJob(c.fpga, 16);
  o.board.m_Kind = c.board;
  if (c.build_device) o.test_device.reset();
  SimProgrammer prog(o);

  QVAlgorithm* alg_p = prog.Start();
  ASSERT_NE(alg_p, nullptr) << prog.FailureReason() << "\n" << prog.DebugText();
  EXPECT_EQ(prog.FailureReason(), "");
  auto* nand_p = dynamic_cast<StdNand*>(alg_p);
  ASSERT_NE(nand_p, nullptr) << "the handshake hands out the NAND algorithm";
  EXPECT_EQ(alg_p->AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH64);
  EXPECT_EQ(nand_p->GetNumSectors(), c.sectors);

  const OpResult init = prog.Initialize();
  EXPECT_TRUE(init.Passed()) << init.Describe();
  EXPECT_EQ(init.current_op, sim::kCurOpInitialize);
  ExpectAllSockets(init, SKT_RESULT_E::PASS);
  // The module found the board it runs on, whatever its kind.
  EXPECT_EQ(prog.Host().Errors().size(), 0u);
  ExpectCleanTeardown(prog);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerCreate, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A job on four sockets ----

// Power-up scans every socket for its own bad blocks; the ID check fails the one wrong device
// and no other; power-down passes the rest.
TEST(SimProgrammerJob, PowerUpScanIdCheckWithOneWrongDevicePowerDown) {
  SimProgrammer prog(SmallJob(FPGA_KIND_E::STATE_MACHINE, 16));
  ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
  ASSERT_TRUE(prog.Initialize().Passed());

  const OpResult up = prog.PowerUp();
  EXPECT_TRUE(up.Passed()) << up.Describe();
  EXPECT_EQ(up.current_op, sim::kCurOpPowerUp);
  ExpectAllSockets(up, SKT_RESULT_E::PASS);
  EXPECT_TRUE(up.reports.empty());
  // The scheme's lines, DUT 0 (socket 4) first.
  const std::vector<std::string> scan = {"Skt4 bad blocks= < 1> 1,", "Skt3 bad blocks= < 2> 2, 5,",
                                         "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 2> 3, 7,"};
  auto at = up.event_log.begin();
  for (const std::string& line : scan) {
    at = std::find(at, up.event_log.end(), line);
    EXPECT_NE(at, up.event_log.end()) << "missing or out of order: " << line;
  }
  EXPECT_GT(up.time_ns, 0u);

  // Socket 2 now answers another device's ID.
  prog.Device(2)->SetIdWords(0, {0x0001, 0x00DA});
  const OpResult id = prog.IDCheck();
  EXPECT_TRUE(id.returned) << id.Describe();
  EXPECT_EQ(id.code, 1u) << "the other sockets go on";
  EXPECT_EQ(id.Socket(1), SKT_RESULT_E::PASS);
  EXPECT_EQ(id.Socket(2), SKT_RESULT_E::FAIL);
  EXPECT_EQ(id.Socket(3), SKT_RESULT_E::PASS);
  EXPECT_EQ(id.Socket(4), SKT_RESULT_E::PASS);
  ASSERT_EQ(id.reports.size(), 1u);
  EXPECT_EQ(id.reports[0].op, AlgorithmTypes::ID_CHECK);
  EXPECT_EQ(id.reports[0].dut_mask, 0x4) << "socket 2 is DUT index 2";
  EXPECT_TRUE(prog.Host().SocketFailed(2));
  EXPECT_EQ(prog.Board().ActiveMask(), 0xB) << "the failed socket left the board's active DUTs";

  const OpResult down = prog.PowerDown();
  EXPECT_TRUE(down.Passed()) << down.Describe();
  EXPECT_EQ(down.Socket(2), SKT_RESULT_E::OUT);
  EXPECT_EQ(down.Socket(1), SKT_RESULT_E::PASS);
  EXPECT_EQ(prog.Board().SupplyLevel(1), 0u) << "the devices are powered down";
  ExpectCleanTeardown(prog);
}

// A socket that cannot take part fails at power-up, and only that socket: a wrong device at the
// safety ID check, a device whose block 0 is bad at the scheme's check of the scan.
struct PowerUpFailCase {
  const char* name;
  int socket;
  bool wrong_id;                   // else block 0 is bad
  AlgorithmTypes::DEV_OP_E op;     // of the one report
  std::vector<std::string> lines;  // posted, in this order
};

const PowerUpFailCase kPowerUpFails[] = {
    {"WrongId_Socket3",
     3,
     true,
     AlgorithmTypes::ID_CHECK,
     {"StdNand::IDCheckLoop(): failed on socket(s): 3, ", "Skt4 bad blocks= < 1> 1,",
      "Skt3 bad blocks= <disabled> "}},
    {"Block0Bad_Socket1",
     1,
     false,
     AlgorithmTypes::READ,
     {"Skt4 bad blocks= < 1> 1,", "Skt1 bad blocks= < 1> 0,", "Block 0 is bad on Skt1"}},
};

class SimProgrammerPowerUpFail : public ::testing::TestWithParam<PowerUpFailCase> {};

TEST_P(SimProgrammerPowerUpFail, OnlyThatSocketFails) {
  const PowerUpFailCase& c = GetParam();
  SimProgrammer::Options o = SmallJob(FPGA_KIND_E::STANDARD, 16);
  SimProgrammer::SocketOptions& so = o.sockets[static_cast<size_t>(c.socket - 1)];
  if (c.wrong_id) {
    so.id_words = std::vector<uint16_t>{0x0098, 0x00B1};  // another maker
  } else {
    so.factory_bad = {0};
  }
  SimProgrammer prog(o);
  ASSERT_NE(prog.Start(), nullptr);
  ASSERT_TRUE(prog.Initialize().Passed());
  const OpResult up = prog.PowerUp();
  EXPECT_TRUE(up.Passed()) << up.Describe();
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(up.Socket(s), s == c.socket ? SKT_RESULT_E::FAIL : SKT_RESULT_E::PASS) << "socket " << s;
  ASSERT_EQ(up.reports.size(), 1u);
  EXPECT_EQ(up.reports[0].op, c.op);
  EXPECT_EQ(up.reports[0].dut_mask, 1u << (4 - c.socket));
  auto at = up.event_log.begin();
  for (const std::string& line : c.lines) {
    at = std::find(at, up.event_log.end(), line);
    EXPECT_NE(at, up.event_log.end()) << "missing or out of order: " << line;
  }
  // The failed socket stays out of the job.
  EXPECT_EQ(prog.IDCheck().Socket(c.socket), SKT_RESULT_E::OUT);
  EXPECT_TRUE(prog.PowerDown().Passed());
  ExpectCleanTeardown(prog);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerPowerUpFail, ::testing::ValuesIn(kPowerUpFails),
                         [](const auto& info) { return std::string(info.param.name); });

// This build's device in four sockets: the scan reports each socket's own bad blocks, and two
// image blocks go around them and read back.
TEST(SimProgrammerJob, BuildDeviceFourSockets) {
  SimProgrammer::Options o;
  o.sockets[0].factory_bad = {1, 1023};
  o.sockets[2].factory_bad = {7};
  o.sockets[3].factory_bad = {12, 500};
  o.values["Bad block handling type"] = kSkipScheme;
  SimProgrammer probe(o);
  const uint32_t block_bytes = probe.BlockBytes();
  EXPECT_EQ(block_bytes, 64u * (1024 + 32) * 2);
  std::vector<uint8_t> image(2 * size_t{block_bytes});
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 7 + (k >> 11));
  for (size_t page = 0; page < 128; ++page) {
    image[page * 2112 + 2048] = 0xFF;  // no bad-block mark in the image's first spare word
    image[page * 2112 + 2049] = 0xFF;
  }
  o.image = image;
  SimProgrammer prog(o);
  ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
  ASSERT_TRUE(prog.Initialize().Passed());
  const OpResult up = prog.PowerUp();
  ASSERT_TRUE(up.Passed()) << up.Describe();
  ExpectAllSockets(up, SKT_RESULT_E::PASS);
  for (const char* line : {"Skt4 bad blocks= < 2> 12, 500,", "Skt3 bad blocks= < 1> 7,",
                           "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 2> 1, 1023,"}) {
    EXPECT_NE(std::find(up.event_log.begin(), up.event_log.end(), line), up.event_log.end()) << line;
  }
  EXPECT_EQ(prog.IDCheck().code, 1u);
  const OpResult pr = prog.Program();
  ASSERT_TRUE(pr.Passed()) << pr.Describe();
  EXPECT_GE(pr.time_ns, 128 * kProgramNs);
  ExpectAllSockets(pr, SKT_RESULT_E::PASS);
  // Socket 1's block 1 is bad: its logical block 1 is block 2.
  EXPECT_EQ(prog.Device(1)->BlockProgramCount(1), 0u);
  const auto block1 = image.begin() + block_bytes;
  EXPECT_EQ(prog.Device(1)->PageBytes(2, 0), std::vector<uint8_t>(block1, block1 + 2112));
  EXPECT_TRUE(prog.Verify().Passed());
  const OpResult rd = prog.Read(1);
  EXPECT_TRUE(rd.Passed()) << rd.Describe();
  EXPECT_TRUE(rd.read_data == image);
  EXPECT_TRUE(prog.PowerDown().Passed());
  ExpectCleanTeardown(prog);
}

// Program, verify and read back on both paths, whole image or in windows: every socket holds
// the image around its own bad blocks and reads it back byte for byte.
struct RoundTripCase {
  const char* name;
  FPGA_KIND_E fpga;
  uint8_t width;
  uint32_t window_blocks;
  uint32_t calls;  // module calls per pass
};

const RoundTripCase kRoundTrips[] = {
    {"Standard_x16_OneWindow", FPGA_KIND_E::STANDARD, 16, 0, 1},
    {"StateMachine_x16_Windows5", FPGA_KIND_E::STATE_MACHINE, 16, 5, 3},
    {"StateMachine_x8_OneWindow", FPGA_KIND_E::STATE_MACHINE, 8, 0, 1},
    {"Standard_x8_Windows4", FPGA_KIND_E::STANDARD, 8, 4, 3},
};

class SimProgrammerRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SimProgrammerRoundTrip, ProgramVerifyReadEverySocket) {
  const RoundTripCase& c = GetParam();
  const std::vector<uint8_t> image = MakeImage(kImageBlocks, c.width);
  SimProgrammer::Options o = SmallJob(c.fpga, c.width, image);
  o.window_blocks = c.window_blocks;
  SimProgrammer prog(o);
  ASSERT_NE(prog.Start(), nullptr);
  ASSERT_TRUE(prog.Initialize().Passed());
  ASSERT_TRUE(prog.PowerUp().Passed());
  ASSERT_EQ(prog.IDCheck().code, 1u);

  const OpResult prog_r = prog.Program();
  ASSERT_TRUE(prog_r.Passed()) << prog_r.Describe();
  ExpectAllSockets(prog_r, SKT_RESULT_E::PASS);
  EXPECT_EQ(prog_r.calls, c.calls);
  EXPECT_EQ(prog_r.current_op, sim::kCurOpProgram);
  // The sockets are programmed at once: at least one tPROG per page, not four.
  const uint64_t pages = uint64_t{kImageBlocks} * kPages;
  EXPECT_GE(prog_r.time_ns, pages * kProgramNs);
  EXPECT_LT(prog_r.time_ns, 4 * pages * kProgramNs);

  for (int s = 1; s <= 4; ++s) {
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
      for (uint32_t page = 0; page < kPages; ++page) {
        ASSERT_EQ(prog.Device(s)->PageBytes(PhysOf(s, l), page), ImagePage(image, c.width, l, page))
            << "socket " << s << " logical block " << l << " page " << page;
      }
    }
    for (uint32_t b : kBad[static_cast<size_t>(s - 1)])
      EXPECT_EQ(prog.Device(s)->BlockProgramCount(b), 0u) << "socket " << s << " bad block " << b;
  }

  const OpResult ver = prog.Verify();
  EXPECT_TRUE(ver.Passed()) << ver.Describe();
  EXPECT_EQ(ver.current_op, sim::kCurOpVerifyAfterProgram);
  ExpectAllSockets(ver, SKT_RESULT_E::PASS);

  for (int s = 1; s <= 4; ++s) {
    const OpResult rd = prog.Read(s);
    ASSERT_TRUE(rd.Passed()) << rd.Describe();
    EXPECT_EQ(rd.read_socket, s);
    EXPECT_EQ(rd.calls, c.calls);
    EXPECT_EQ(rd.current_op, sim::kCurOpRead);
    EXPECT_TRUE(rd.read_data == image) << "socket " << s << " reads back the image";
  }

  // Erase leaves every good block blank and every bad block with its factory mark; the blank
  // check then passes.
  const OpResult er = prog.Erase();
  ASSERT_TRUE(er.Passed()) << er.Describe();
  EXPECT_EQ(er.current_op, sim::kCurOpErase);
  ExpectAllSockets(er, SKT_RESULT_E::PASS);
  for (int s = 1; s <= 4; ++s) {
    const auto& bad = kBad[static_cast<size_t>(s - 1)];
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const bool is_bad = std::find(bad.begin(), bad.end(), b) != bad.end();
      EXPECT_EQ(prog.Device(s)->BlockEraseCount(b), is_bad ? 0u : 1u) << "socket " << s << " block " << b;
      if (!is_bad) {
        EXPECT_FALSE(prog.Device(s)->PageProgrammed(b, 0)) << "socket " << s << " block " << b;
      }
    }
  }
  const OpResult bc = prog.BlankCheck();
  EXPECT_TRUE(bc.Passed()) << bc.Describe();
  ExpectAllSockets(bc, SKT_RESULT_E::PASS);

  EXPECT_TRUE(prog.PowerDown().Passed());
  ExpectCleanTeardown(prog);
}

INSTANTIATE_TEST_SUITE_P(Paths, SimProgrammerRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// A weak bit in one socket fails that socket's verify alone, with the page's address.
TEST(SimProgrammerJob, WeakBitFailsOnlyItsSocketsVerify) {
  const std::vector<uint8_t> image = MakeImage(kImageBlocks, 16);
  SimProgrammer prog(SmallJob(FPGA_KIND_E::STATE_MACHINE, 16, image));
  ASSERT_NE(prog.Start(), nullptr);
  ASSERT_TRUE(prog.Initialize().Passed());
  ASSERT_TRUE(prog.PowerUp().Passed());
  ASSERT_TRUE(prog.Program().Passed());

  sim::SimBitFlip flip;
  flip.m_Block = PhysOf(3, 4);
  flip.m_Page = 2;
  flip.m_Word = 10;
  flip.m_Mask = 0x0100;
  flip.m_Persistent = true;
  prog.Device(3)->AddBitFlip(flip);

  const OpResult ver = prog.Verify();
  EXPECT_TRUE(ver.returned) << ver.Describe();
  EXPECT_EQ(ver.Socket(3), SKT_RESULT_E::FAIL);
  for (int s : {1, 2, 4}) EXPECT_EQ(ver.Socket(s), SKT_RESULT_E::PASS) << s;
  ASSERT_EQ(ver.reports.size(), 1u);
  EXPECT_EQ(ver.reports[0].op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(ver.reports[0].dut_mask, 0x2) << "socket 3 is DUT index 1";
  EXPECT_EQ(ver.reports[0].address, (4u << 12) | 2u) << "logical block 4, page 2";
  // The failed socket is out of the job: nothing to read from it; the next one still reads.
  const OpResult rd3 = prog.Read(3);
  EXPECT_EQ(rd3.error_source, sim::ERROR_SOURCE_E::OTHER);
  EXPECT_EQ(rd3.error.text, "socket 3 is not active: nothing to read");
  const OpResult rd = prog.Read();
  EXPECT_EQ(rd.read_socket, 1);
  EXPECT_TRUE(rd.Passed() && rd.read_data == image) << rd.Describe();
  EXPECT_TRUE(prog.PowerDown().returned);
  ExpectCleanTeardown(prog);
}

// A saved device loaded by a second job verifies on its own (a verify job, current operation 11):
// a corrupted copy is found even with "Verify After Programming" set, which skips only a program
// job's verify (10).
struct SavedCase {
  const char* name;
  std::optional<uint32_t> current_op;
  uint32_t want_op;
  bool corrupt_found;
};

const SavedCase kSavedCases[] = {
    {"VerifyJob_FindsTheCorruption", std::nullopt, sim::kCurOpVerify, true},
    {"ShownAsProgramJobsVerify_Skipped", sim::kCurOpVerifyAfterProgram, sim::kCurOpVerifyAfterProgram, false},
};

class SimProgrammerSaved : public ::testing::TestWithParam<SavedCase> {};

TEST_P(SimProgrammerSaved, LoadedDeviceVerifies) {
  const SavedCase& c = GetParam();
  const std::vector<uint8_t> image = MakeImage(kImageBlocks, 16);
  std::array<std::vector<uint8_t>, 4> dumps;
  {
    SimProgrammer first(SmallJob(FPGA_KIND_E::STATE_MACHINE, 16, image));
    ASSERT_NE(first.Start(), nullptr);
    ASSERT_TRUE(first.Initialize().Passed());
    ASSERT_TRUE(first.PowerUp().Passed());
    ASSERT_TRUE(first.Program().Passed());
    ASSERT_TRUE(first.PowerDown().Passed());
    for (int s = 1; s <= 4; ++s) dumps[static_cast<size_t>(s - 1)] = first.Device(s)->Dump();
    ExpectCleanTeardown(first);
  }
  // One main-area byte of socket 1's logical block 6, page 3, differs in the saved copy.
  const size_t at = (size_t{PhysOf(1, 6)} * kPages + 3) * PageBytes(16) + 17;
  dumps[0][at] = static_cast<uint8_t>(dumps[0][at] ^ 0x10);

  SimProgrammer::Options o = SmallJob(FPGA_KIND_E::STATE_MACHINE, 16, image);
  o.values["Verify After Programming"] = 1;
  for (size_t i = 0; i < 4; ++i) o.sockets[i].dump = dumps[i];
  SimProgrammer second(o);
  ASSERT_NE(second.Start(), nullptr);
  ASSERT_TRUE(second.Initialize().Passed());
  ASSERT_TRUE(second.PowerUp().Passed());
  // Each socket reads back what it holds: socket 1 its corrupted copy, socket 4 the image.
  const OpResult rd1 = second.Read(1);
  ASSERT_TRUE(rd1.Passed()) << rd1.Describe();
  ASSERT_EQ(rd1.read_data.size(), image.size());
  std::vector<uint8_t> expected = image;
  const size_t in_image = (size_t{6} * kPages + 3) * PageBytes(16) + 17;
  expected[in_image] = static_cast<uint8_t>(expected[in_image] ^ 0x10);
  EXPECT_TRUE(rd1.read_data == expected) << "socket 1 reads its own device";
  const OpResult rd4 = second.Read(4);
  EXPECT_TRUE(rd4.Passed()) << rd4.Describe();
  EXPECT_TRUE(rd4.read_data == image);

  sim::OpOptions vo;
  vo.current_op = c.current_op;
  const OpResult ver = second.RunOp(PROG_OP_E::VERIFY, vo);
  EXPECT_TRUE(ver.returned) << ver.Describe();
  EXPECT_EQ(ver.current_op, c.want_op);
  EXPECT_EQ(ver.Socket(1), c.corrupt_found ? SKT_RESULT_E::FAIL : SKT_RESULT_E::PASS);
  for (int s : {2, 3, 4}) EXPECT_EQ(ver.Socket(s), SKT_RESULT_E::PASS) << s;
  if (c.corrupt_found) {
    ASSERT_EQ(ver.reports.size(), 1u);
    EXPECT_EQ(ver.reports[0].address, (6u << 12) | 3u);
  }
  EXPECT_TRUE(second.PowerDown().returned);
  ExpectCleanTeardown(second);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerSaved, ::testing::ValuesIn(kSavedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Errors at the call boundary ----

struct ErrorCase {
  const char* name;
  bool test_alg;        // the frame's test object instead of the NAND algorithm
  bool start;           // Start before the operation
  bool scheme_setting;  // "Bad block handling type" given
  uint32_t scheme;
  bool image;
  PROG_OP_E op;
  sim::ERROR_SOURCE_E source;
  uint32_t code;
  const char* file;  // empty: not checked
  const char* text;
};

const ErrorCase kErrorCases[] = {
    {"SchemeSettingMissing", false, true, false, 0, true, PROG_OP_E::INITIALIZE, sim::ERROR_SOURCE_E::HOST,
     553, "", "Missing parameter: Bad block handling type"},
    {"UnknownScheme", false, true, true, 0xFFFF, true, PROG_OP_E::INITIALIZE, sim::ERROR_SOURCE_E::HOST, 553,
     "", nullptr},
    {"ProgramWithoutImage", false, true, true, kSkipScheme, false, PROG_OP_E::PROGRAM,
     sim::ERROR_SOURCE_E::OTHER, 0, "", "window: no data"},
    {"NotStarted", false, false, true, kSkipScheme, true, PROG_OP_E::POWER_UP, sim::ERROR_SOURCE_E::OTHER, 0,
     "", "the programmer was not started"},
    {"TestAlgWithoutHost_NotSupported", true, true, true, kSkipScheme, true, PROG_OP_E::POWER_UP,
     sim::ERROR_SOURCE_E::MODULE, 33, "include/FlashAlg64", ""},
};

class SimProgrammerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SimProgrammerErrors, CaughtAtTheBoundaryNothingLeaked) {
  const ErrorCase& c = GetParam();
  frame_test::TestAlg::Reset(frame_test::PTR_SET_OK);
  std::optional<frame_test::CreateHook> hook;
  SimProgrammer::Options o =
      SmallJob(FPGA_KIND_E::STATE_MACHINE, 16, c.image ? MakeImage(2, 16) : std::vector<uint8_t>{});
  if (c.test_alg) {
    o.test_device.reset();
    hook.emplace(frame_test::CREATE_OK);
  }
  if (c.scheme_setting) {
    o.values["Bad block handling type"] = c.scheme;
  } else {
    o.values.erase("Bad block handling type");
  }
  SimProgrammer prog(o);
  if (c.start) {
    ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
  }
  if (c.op != PROG_OP_E::INITIALIZE && !c.test_alg && c.start) {
    ASSERT_TRUE(prog.Initialize().Passed());
    ASSERT_TRUE(prog.PowerUp().Passed());
  }

  const OpResult r = prog.RunOp(c.op);
  EXPECT_FALSE(r.returned);
  EXPECT_FALSE(r.Passed());
  EXPECT_EQ(r.error_source, c.source) << r.Describe();
  EXPECT_EQ(r.error.code, c.code) << r.Describe();
  if (*c.file != '\0') {
    EXPECT_EQ(r.error.file, c.file);
  }
  if (c.text != nullptr) {
    EXPECT_EQ(r.error.text, c.text) << r.Describe();
  }
  if (c.source == sim::ERROR_SOURCE_E::HOST) {
    ASSERT_FALSE(prog.Host().Errors().empty());
    EXPECT_EQ(prog.Host().LastError(), r.error) << "the host's record and the result agree";
    EXPECT_EQ(r.Describe().rfind("Initialize raised error 553 at ", 0), 0u) << r.Describe();
  }
  // The job can still be ended.
  if (c.start && !c.test_alg) (void)prog.PowerDown();
  ExpectCleanTeardown(prog);
  if (c.test_alg) {
    EXPECT_EQ(frame_test::TestAlg::s_live.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Set-up refusals and the process-wide state ----

TEST(SimProgrammerSetup, RefusesWhatCannotBeBuiltNamingIt) {
  struct Refusal {
    const char* name;
    void (*change)(SimProgrammer::Options&);
    const char* starts;
  };
  const Refusal refusals[] = {
      {"FactoryBadOutsideTheDevice", [](SimProgrammer::Options& o) { o.sockets[1].factory_bad = {kBlocks}; },
       "socket 2: the device cannot be built: factory bad block 16 outside the device"},
      {"DumpOfAnotherSize",
       [](SimProgrammer::Options& o) { o.sockets[3].dump = std::vector<uint8_t>(100, 0); },
       "socket 4: the saved device holds 100 bytes, the device 18432"},
      {"MissingDumpFile", [](SimProgrammer::Options& o) { o.sockets[0].dump_file = "/nonexistent/dev.bin"; },
       "socket 1: cannot open /nonexistent/dev.bin"},
      {"MissingImageFile", [](SimProgrammer::Options& o) { o.image_file = "/nonexistent/image.bin"; },
       "image /nonexistent/image.bin: "},
  };
  for (const Refusal& r : refusals) {
    SimProgrammer::Options o = SmallJob(FPGA_KIND_E::STANDARD, 16);
    r.change(o);
    try {
      SimProgrammer prog(o);
      ADD_FAILURE() << r.name << ": built";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(r.starts, 0), 0u) << r.name << ": " << e.what();
    }
  }
}

// Empty sockets hold no device, stay out of the board's active DUTs and are reported empty.
TEST(SimProgrammerSetup, EmptySocketsStayOut) {
  SimProgrammer::Options o = SmallJob(FPGA_KIND_E::STATE_MACHINE, 16);
  o.sockets[0].populated = false;
  o.sockets[2].populated = false;
  SimProgrammer prog(o);
  EXPECT_EQ(prog.Device(1), nullptr);
  EXPECT_EQ(prog.Device(3), nullptr);
  ASSERT_NE(prog.Device(2), nullptr);
  EXPECT_EQ(prog.Board().Device(2), prog.Device(2)) << "socket 2 is DUT index 2";
  ASSERT_NE(prog.Start(), nullptr);
  EXPECT_EQ(prog.Board().ActiveMask(), 0x5) << "DUTs of sockets 2 and 4";
  ASSERT_TRUE(prog.Initialize().Passed());
  const OpResult up = prog.PowerUp();
  EXPECT_TRUE(up.Passed()) << up.Describe();
  EXPECT_EQ(up.Socket(1), SKT_RESULT_E::EMPTY);
  EXPECT_EQ(up.Socket(2), SKT_RESULT_E::PASS);
  EXPECT_EQ(up.Socket(3), SKT_RESULT_E::EMPTY);
  EXPECT_EQ(up.Socket(4), SKT_RESULT_E::PASS);
  EXPECT_TRUE(prog.PowerDown().Passed());
  ExpectCleanTeardown(prog);
}

// Only one programmer runs in a process at a time; the next one starts once it is torn down.
TEST(SimProgrammerSetup, OneRunningProgrammerPerProcess) {
  SimProgrammer first(SmallJob(FPGA_KIND_E::STANDARD, 16));
  ASSERT_NE(first.Start(), nullptr);
  {
    SimProgrammer second(SmallJob(FPGA_KIND_E::STANDARD, 16));
    EXPECT_EQ(second.Start(), nullptr);
    EXPECT_EQ(second.FailureReason(), "another simulated programmer is running in this process");
    EXPECT_TRUE(second.Teardown());
  }
  EXPECT_TRUE(first.Initialize().Passed()) << "the first one is untouched";
  ExpectCleanTeardown(first);
  SimProgrammer third(SmallJob(FPGA_KIND_E::STANDARD, 16));
  ASSERT_NE(third.Start(), nullptr);
  EXPECT_TRUE(third.Initialize().Passed());
  ExpectCleanTeardown(third);
}

// A module that keeps a host buffer and a pool block to the end: teardown names both.
void LeakingModule() {
  const ose::SIGSELECT ptr_sel[] = {1, LM_ALG_SIG_API_PTR};
  ose::SIGNAL* sig_p = ose::receive(ptr_sel);
  auto* host_p =
      static_cast<FlashProgAPI*>(static_cast<ProgAPI*>(reinterpret_cast<LmAlgPtrSignal*>(sig_p)->ptr_p));
  (void)host_p->MemBufGet(100);
  (void)LM_Phapi::AlignedBufGet(64);
  ose::SIGNAL* reply_p = ose::alloc(sizeof(LmAlgPtrSignal), LM_ALG_SIG_API_PTR);
  reinterpret_cast<LmAlgPtrSignal*>(reply_p)->ptr_p = nullptr;  // no algorithm
  ose::send(&reply_p, ose::sender(&sig_p));
  ose::free_buf(&sig_p);
  const ose::SIGSELECT any[] = {0};
  for (;;) {
    ose::SIGNAL* in_p = ose::receive(any);
    ose::SIGNAL* ack_p = ose::alloc(sizeof(LmAlgDestroySignal), LM_ALG_SIG_DESTROY);
    ose::send(&ack_p, ose::sender(&in_p));
    ose::free_buf(&in_p);
  }
}

TEST(SimProgrammerSetup, TeardownNamesWhatWasLeftBehind) {
  SimProgrammer::Options o = SmallJob(FPGA_KIND_E::STANDARD, 16);
  o.module_entry = LeakingModule;
  o.reply_timeout_ms = 500;
  SimProgrammer prog(o);
  EXPECT_EQ(prog.Start(), nullptr);
  EXPECT_EQ(prog.FailureReason(), "the module answered the host pointer without an algorithm");
  const OpResult r = prog.PowerUp();
  EXPECT_EQ(r.error_source, sim::ERROR_SOURCE_E::OTHER);
  EXPECT_EQ(r.error.text, "no algorithm: the module answered the host pointer without an algorithm");
  EXPECT_TRUE(prog.Teardown());
  const std::vector<std::string>& p = prog.TeardownProblems();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], "1 block(s) left in the module's pool");
  EXPECT_EQ(p[1].rfind("host buffer: leak: buffer #", 0), 0u) << p[1];
  EXPECT_NE(p[1].find("(100 bytes)"), std::string::npos) << p[1];
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u) << "the next load of the module starts afresh";
}

}  // namespace
