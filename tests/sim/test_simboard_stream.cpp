// The streaming block of the simulated board fed by the simulated host's image stream: where a
// load puts the pages, how many bytes it takes, what it shows when it cannot complete, and that
// the stream stays where the host has it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bus/Bus.h"
#include "sim/board/SimBoard.h"
#include "sim/host/SimHost.h"

namespace {

using sim::SimBoard;
using sim::SimHost;

constexpr uint32_t kRam = SimBoard::kStreamRamBytes;
constexpr uint32_t kCurBuf = 0x4000;
constexpr uint32_t kWrap = 0x800000;
constexpr uint32_t kStart = 0x20000;
constexpr uint32_t kErrors = 0x3800;
constexpr uint8_t kUntouched = 0x5A;

struct LoadCase {
  const char* name;
  uint32_t pages;
  uint32_t length;   // page length register, bytes
  uint32_t address;  // streaming buffer address (bytes)
  bool curBuf;
  bool wrap;
  uint32_t imageBytes;
  uint64_t position;  // stream position when the load starts
  uint32_t dest;      // where the first byte goes
  uint32_t loaded;    // bytes brought in
  uint32_t errors;
};

const LoadCase kLoads[] = {
    {"OnePageAtZero", 1, 144, 0, false, false, 4000, 288, 0, 144, 0},
    {"TwoPagesIntoTheSecondHalf", 2, 144, 0, true, false, 4000, 0, kRam / 2, 288, 0},
    {"AddressPlusSecondHalf", 1, 100, 0x100, true, false, 4000, 7, kRam / 2 + 0x100, 100, 0},
    {"WrapsAroundTheRamEnd", 2, 256, kRam - 0x100, false, true, 4000, 16, kRam - 0x100, 512, 0},
    {"PastTheEndWithoutWrapLoadsNothing", 2, 256, kRam - 0x100, false, false, 4000, 16, 0, 0, 0x1000},
    {"StreamEndsEarly", 1, 144, 0x40, false, false, 1000, 900, 0x40, 100, 0x800},
};

class SimBoardStreamLoad : public ::testing::TestWithParam<LoadCase> {
 protected:
  SimBoardStreamLoad() : m_Board(Config()) {
    plat::BusAttach(&m_Board);
    m_Host.AttachBoard(&m_Board);
  }
  ~SimBoardStreamLoad() override {
    m_Host.AttachBoard(nullptr);
    plat::BusAttach(nullptr);
  }
  static sim::SimBoardConfig Config() {
    sim::SimBoardConfig c;
    c.m_FpgaVersion = 0xF117;
    c.m_FpgaRevision = 0;
    return c;
  }
  // Starts a load as the module's bus layer does.
  static uint32_t Load(const LoadCase& c) {
    plat::BusWrite32(SimBoard::kFpgaBase + SimBoard::REG_HS_BRAM_ADDR, c.address * 2);
    plat::BusWrite32(SimBoard::kStreamLen1Addr, c.length);
    plat::BusWrite32(SimBoard::kStreamLen2Addr, c.length);
    const uint32_t control = (c.pages - 1) << 24 | (c.curBuf ? kCurBuf : 0) | (c.wrap ? kWrap : 0);
    plat::BusWrite32(SimBoard::kStreamCtrlAddr, control | kStart);
    return plat::BusRead32(SimBoard::kStreamCtrlAddr);
  }

  SimBoard m_Board;
  SimHost m_Host;
};

TEST_P(SimBoardStreamLoad, PagesLandWhereTheRegistersSay) {
  const LoadCase& c = GetParam();
  std::vector<uint8_t> image(c.imageBytes);
  for (uint32_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>(k * 7 + (k >> 8));
  m_Host.SetImage(image);
  uint32_t state = 0;
  uint32_t extra = 0;
  uint64_t pos = c.position;
  ASSERT_TRUE(m_Host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  std::fill(m_Board.StreamRam(), m_Board.StreamRam() + kRam, kUntouched);

  const uint32_t control = Load(c);
  EXPECT_EQ(control & kErrors, c.errors);
  EXPECT_EQ(control & kStart, 0u);  // the start bit does not stay
  std::vector<uint8_t> want(kRam, kUntouched);
  for (uint32_t k = 0; k < c.loaded; ++k) want[(c.dest + k) % kRam] = image[c.position + k];
  EXPECT_TRUE(std::vector<uint8_t>(m_Board.StreamRam(), m_Board.StreamRam() + kRam) == want);
  // What the window shows is the same memory.
  if (c.loaded >= 4) {
    EXPECT_EQ(plat::BusRead8(SimBoard::kStreamWindowAddr + c.dest), image[c.position]);
  }
  EXPECT_EQ(m_Host.StreamPosition(), c.position);
  EXPECT_EQ(m_Board.Stats().m_StreamLoads, 1u);
  EXPECT_EQ(m_Board.Stats().m_StreamBytes, c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBoardStreamLoad, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimBoardStreamSource, FollowsTheHostThatAttachesAndDetaches) {
  sim::SimBoardConfig cfg;
  cfg.m_FpgaVersion = 0xF117;
  cfg.m_FpgaRevision = 0;
  SimBoard board(cfg);
  SimBoard other(cfg);
  SimHost host;
  plat::BusAttach(&board);
  host.AttachBoard(&board);
  EXPECT_EQ(board.StreamSource(), &host);
  host.AttachBoard(&other);
  EXPECT_EQ(board.StreamSource(), nullptr);
  EXPECT_EQ(other.StreamSource(), &host);
  host.AttachBoard(nullptr);
  EXPECT_EQ(other.StreamSource(), nullptr);

  // Without a source a load shows its error and brings nothing.
  plat::BusWrite32(SimBoard::kStreamLen1Addr, 16);
  plat::BusWrite32(SimBoard::kStreamCtrlAddr, kStart);
  EXPECT_EQ(plat::BusRead32(SimBoard::kStreamCtrlAddr) & kErrors, 0x2000u);
  EXPECT_EQ(board.Stats().m_StreamBytes, 0u);
  plat::BusAttach(nullptr);
}

TEST(SimHostStream, RefusedSeeksKeepThePositionAndReadsDoNotMoveIt) {
  SimHost host;
  host.SetImage(std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
  uint32_t state = 0;
  uint32_t extra = 0;
  uint64_t pos = 2;
  ASSERT_TRUE(host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  uint8_t got[8] = {};
  EXPECT_EQ(host.StreamRead(got, 8), 4u);
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[3], 6);
  EXPECT_EQ(host.StreamPosition(), 2u);
  host.RefuseStreamSeeks(true);
  pos = 0;
  EXPECT_FALSE(host.HSStreamCtrl(SimHost::HS_CMD_SEEK, &state, &pos, &extra));
  EXPECT_EQ(host.StreamPosition(), 2u);
  EXPECT_EQ(host.StreamCalls(SimHost::HS_CMD_SEEK), 2u);
}

}  // namespace
