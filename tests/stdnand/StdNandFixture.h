// Fixture of the algorithm tests that drive real simulated devices: a simulated host attached to a
// simulated board with a SimNand in each of the four sockets, and a StdNand created from a test
// device description, given the host and initialised. The devices are powered and writable; the
// algorithm, its pool blocks and its host buffers are gone after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "frame/DeviceDescription.h"
#include "hwapi/LM_Phapi.h"
#include "platform/bus/Bus.h"
#include "platform/ose/ose.h"
#include "sim/board/SimBoard.h"
#include "sim/host/SimHost.h"
#include "sim/nand/SimNand.h"
#include "stdnand/StdNand.h"
#include "tests/stdnand/JobGeometry.h"

namespace stdnand_test {

// The small device both sides agree on: 16 blocks of 4 pages of 64 + 8 words, two column and two
// row address cycles, two-command read, IDs 0x0001, 0x00B1.
inline TestDeviceDescription SmallDescription(uint8_t width = 16) {
  return TestDeviceDescription::Small(16, 4, 64, 8, width);
}
inline sim::SimNandConfig SmallDevice(uint32_t width = 16) {
  return sim::SimNandConfig::Small(width);
}

// Runs f and answers the error the host raised (a default one, and a test failure, when none).
template <typename F>
sim::HostError Raised(F f) {
  try {
    f();
  } catch (const sim::HostError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

// A board with a standard FPGA: plain bus cycles only, no state machine.
inline sim::SimBoardConfig PlainFpgaBoard() {
  sim::SimBoardConfig c;
  c.m_FpgaVersion = 0x0100;
  c.m_FpgaRevision = 0;
  return c;
}

// The two processor-visible paths of a job: plain bus cycles, or the FPGA's state machine.
enum class JOB_PATH_E { STD, SM };
inline sim::SimBoardConfig BoardForPath(JOB_PATH_E p) {
  return p == JOB_PATH_E::STD ? PlainFpgaBoard() : sim::SimBoardConfig{};
}

// The simulated device of a job geometry: SimNandConfig::Small of its width with g's blocks,
// pages and main and spare words, its one die over all of the blocks.
inline sim::SimNandConfig JobDevice(const JobGeometry& g) {
  sim::SimNandConfig c = sim::SimNandConfig::Small(g.width);
  c.m_Blocks = g.blocks;
  c.m_PagesPerBlock = g.pages;
  c.m_MainWords = g.main;
  c.m_SpareWords = g.spare;
  c.m_Dies[0].m_LastBlock = g.blocks - 1;
  return c;
}

// A board whose FPGA streams the image into its page RAM.
inline sim::SimBoardConfig StreamingBoard() {
  sim::SimBoardConfig c;
  c.m_FpgaVersion = 0xF117;
  c.m_FpgaRevision = 0;
  return c;
}

// The main passes' paths: the plain bus, the state machine, and the streaming path with windows
// that carry the image or only stand for it (the host streams it).
enum class PASS_PATH_E { STD, SM, HS, HS_DATALESS };

inline const char* PassPathName(PASS_PATH_E p) {
  switch (p) {
    case PASS_PATH_E::STD:
      return "Standard";
    case PASS_PATH_E::SM:
      return "StateMachine";
    case PASS_PATH_E::HS:
      return "Stream";
    case PASS_PATH_E::HS_DATALESS:
      return "StreamOnly";
  }
  return "?";
}

inline bool Streaming(PASS_PATH_E p) {
  return p == PASS_PATH_E::HS || p == PASS_PATH_E::HS_DATALESS;
}

// Under a skip scheme logical block l of a DUT lies on its (l+1)-th good block among the first
// `blocks`; 0xFFFFFFFF when there are not that many.
inline uint32_t SkipPhysOf(const std::vector<uint32_t>& bad, uint32_t blocks, uint32_t logical) {
  uint32_t good = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == logical) return b;
  }
  return 0xFFFFFFFF;
}

// Asymmetric image data of `bytes` bytes: no two neighbouring bytes alike and every page
// different, so that swapped bytes, words or pages show. The first 8 spare bytes of each page
// (pageBytes each, mainBytes of main area) stay all ones (no bad-block mark); a scheme whose
// marks lie further into the spare area asks for more (blankSpare).
inline std::vector<uint8_t> AsymmetricImage(size_t bytes, uint32_t pageBytes, uint32_t mainBytes,
                                            uint32_t seed, uint32_t blankSpare = 8) {
  std::vector<uint8_t> img(bytes);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t k = 0; k < img.size(); ++k) {
    x = x * 1103515245u + 12345u;
    img[k] = static_cast<uint8_t>((x >> 16) ^ k);
    const size_t inPage = k % pageBytes;
    if (inPage >= mainBytes && inPage < mainBytes + blankSpare) img[k] = 0xFF;
  }
  return img;
}

class StdNandSimTest : public ::testing::Test {
 protected:
  explicit StdNandSimTest(const sim::SimBoardConfig& board = sim::SimBoardConfig{}) : m_Board(board) {}

  void SetUp() override {
    LM_Phapi::ResetForTests();
    StdNand::ResetStaticsForTests();
    plat::BusAttach(&m_Board);
    m_Host.AttachBoard(&m_Board);
    m_Host.SetValue("Bad block handling type", 0);
  }

  void TearDown() override {
    Destroy();
    EXPECT_TRUE(m_Host.CheckLeaks().empty());
    for (uint32_t i = 0; i < 4; ++i) m_Board.SetDevice(i, nullptr);
    m_Host.AttachBoard(nullptr);
    plat::BusAttach(nullptr);
    LM_Phapi::ResetForTests();
  }

  // Puts a device built from cfg into every socket (replacing what was there).
  void Populate(const sim::SimNandConfig& cfg) {
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, cfg);
  }
  // Puts a device built from cfg, with the factory bad blocks `bad`, into socket (DUT index) dut,
  // replacing what was there.
  void PutDevice(uint32_t dut, sim::SimNandConfig cfg, const std::vector<uint32_t>& bad = {}) {
    for (uint32_t b : bad) cfg.AddFactoryBad(b);
    m_Board.SetDevice(dut, nullptr);
    m_Nand[dut] = std::make_unique<sim::SimNand>(cfg);
    m_Board.SetDevice(dut, m_Nand[dut].get());
  }

  // Creates the algorithm from the description (kept in the fixture), hands it the host,
  // initialises it and powers the devices with write protection off. Sockets that hold no device
  // yet get SmallDevice() of the description's width.
  StdNand& Start(const TestDeviceDescription& d) {
    m_Desc = d;
    if (m_Nand[0] == nullptr) Populate(SmallDevice(d.m_Parms.data_width));
    m_Alg = CreateStdNand(m_Desc);
    if (m_Alg == nullptr) throw std::runtime_error("the test description was refused");
    m_Alg->ProgApiPtrSet(&m_Host);
    m_Alg->Initialize();
    m_Host.Supply1Set(m_Desc.m_Parms.supply1, true);
    m_Host.PinLevelSet(static_cast<PIN_NAME_E>(sim::SimBoard::kPinWriteProtect), PIN_LEVEL_HIGH, 0, 0);
    m_Host.ClearEventLog();
    m_Host.ClearFailReports();
    return *m_Alg;
  }

  void Destroy() {
    if (m_Alg != nullptr) QVAlgorithm::AlgorithmDestruct(m_Alg);
    m_Alg = nullptr;
  }

  sim::SimNand& Nand(uint32_t dut) { return *m_Nand[dut]; }

  // The windows the host hands out over blocks of blockBytes: perWindow blocks each (0: one
  // window). A dataless window has no data pointers: the host only streams the image.
  std::vector<ImagePageInfo> HostWindows(uint32_t blockBytes, uint32_t perWindow, bool dataless) {
    std::vector<ImagePageInfo> ws = perWindow == 0
                                        ? std::vector<ImagePageInfo>{m_Host.ImageWindow(blockBytes)}
                                        : m_Host.ImageWindows(blockBytes, perWindow);
    if (dataless) {
      for (ImagePageInfo& w : ws) w.beg_data_p = w.end_data_p = nullptr;
    }
    return ws;
  }
  // Runs op (Program or Verify) on each window in turn, up to the first non-zero answer.
  uint32_t EachWindow(uint32_t (StdNand::*op)(ImagePageInfo&), const std::vector<ImagePageInfo>& ws) {
    for (ImagePageInfo w : ws) {
      const uint32_t r = (m_Alg->*op)(w);
      if (r != 0) return r;
    }
    return 0;
  }
  // Reads imageBytes back from one socket (DUT index dut) alone, through the host's read window
  // over blocks of blockBytes; *result is the module's answer.
  std::vector<uint8_t> ReadSocketAlone(uint32_t dut, size_t imageBytes, uint32_t blockBytes,
                                       uint32_t* result) {
    theLM_Phapi.SetSingleSktMode(static_cast<uint16_t>(dut + 1));
    m_Host.PrepareReadBack(imageBytes);
    ImagePageInfo w = m_Host.ReadWindow(blockBytes);
    *result = m_Alg->Read(w);
    theLM_Phapi.SetGangSktMode(0xF);
    return m_Host.ReadBack();
  }
  void ExpectAllSocketsActive() {
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(m_Host.SocketState(s), sim::SimHost::SKT_STATE_ACTIVE) << s;
  }
  // Starts a fresh cycle trace on every device.
  void TraceAll() {
    for (auto& n : m_Nand) {
      n->EnableTrace();
      n->ClearTrace();
    }
  }

  ose::Runtime m_Rt;
  sim::SimBoard m_Board;
  sim::SimHost m_Host;
  std::array<std::unique_ptr<sim::SimNand>, 4> m_Nand;
  TestDeviceDescription m_Desc;
  StdNand* m_Alg = nullptr;
};

// The fixture of tests with a test scheme of their own: the scheme's query joins the registry
// for each test, and the registry is as it was after it.
class StdNandSchemeTest : public StdNandSimTest {
 protected:
  explicit StdNandSchemeTest(BadBlockMgr::BBQueryFn query,
                             const sim::SimBoardConfig& board = sim::SimBoardConfig{})
      : StdNandSimTest(board), m_SchemeQuery(query) {}

  void SetUp() override {
    StdNandSimTest::SetUp();
    m_RegistryKeep = iNumBBQEntries;
    BadBlockMgr::AddBBScheme(m_SchemeQuery);
  }
  void TearDown() override {
    StdNandSimTest::TearDown();
    BadBlockMgr::RegistryResetForTests(m_RegistryKeep);
  }

  BadBlockMgr::BBQueryFn m_SchemeQuery;
  int m_RegistryKeep = 0;
};

}  // namespace stdnand_test
