// Devices of other geometries on the simulated programmer: what a description built from a
// geometry of one's own gives the devices, a large device that holds memory only for the pages a
// job writes, and the host options the module is answered.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "include/ProgAPI.h"
#include "sim/SimProgrammer.h"

namespace {

using sim::PROG_OP_E;
using sim::SimProgrammer;
using sim::SKT_RESULT_E;
using Opts = TestDeviceDescription::SmallOptions;

constexpr uint32_t kSkipScheme = 1;  // "Skip Bad Blocks"

Opts Geometry(uint32_t blocks, uint32_t pages, uint32_t main, uint32_t spare, uint8_t width) {
  Opts o;
  o.blocks = blocks;
  o.pages = pages;
  o.mainWords = main;
  o.spareWords = spare;
  o.width = width;
  return o;
}

// ---- What the description gives the simulated devices ----

struct DescCase {
  const char* name;
  Opts opts;
  uint32_t max_bad;
  uint32_t row_cycles;
  std::vector<uint32_t> ce_pins;       // per die
  std::vector<uint16_t> id2;           // per die
  std::vector<uint32_t> first_blocks;  // per die
  uint16_t id1;
};

std::vector<DescCase> DescCases() {
  std::vector<DescCase> cases;
  cases.push_back({"SmallDefaults", Geometry(16, 4, 64, 8, 16), 2, 2, {8}, {0x00B1}, {0}, 0x0001});
  // 2,048 x 32 rows fit two row cycles; 4,096 x 64 need three, four dies of 512 x 64 two.
  cases.push_back({"TwoRowCycles", Geometry(2048, 32, 256, 8, 16), 256, 2, {8}, {0x00B1}, {0}, 0x0001});
  Opts big = Geometry(4096, 64, 4096, 224, 8);
  big.maxBad = 80;
  cases.push_back({"ThreeRowCycles", big, 80, 3, {8}, {0x00B1}, {0}, 0x0001});
  Opts dies = Geometry(2048, 64, 2048, 64, 8);
  dies.dies = 4;
  dies.id1 = 0x002C;
  dies.id2 = 0x00DA;
  dies.maxBad = 0;
  cases.push_back({"FourDies",
                   dies,
                   0,
                   2,
                   {8, 9, 10, 11},
                   {0x00DA, 0x00DB, 0x00DC, 0x00DD},
                   {0, 512, 1024, 1536},
                   0x002C});
  return cases;
}

TEST(SimGeometry, DescriptionsOfOwnGeometriesBuildMatchingDevices) {
  for (const DescCase& c : DescCases()) {
    SCOPED_TRACE(c.name);
    const TestDeviceDescription d = TestDeviceDescription::Small(c.opts);
    EXPECT_EQ(d.m_Params.dev_blocks, c.opts.blocks);
    EXPECT_EQ(d.m_Params.img_blocks, c.opts.blocks);
    EXPECT_EQ(d.m_Params.blk_bad_max, c.max_bad);
    EXPECT_EQ(d.m_Parms.id1, c.id1);
    // The last sector ends at the device's last word.
    const uint64_t words = uint64_t{c.opts.blocks} * c.opts.pages * (c.opts.mainWords + c.opts.spareWords);
    EXPECT_EQ(d.m_Sects.last_end, words - 1);
    // Given nothing, the busy-wait limits are this build's.
    const TestDeviceDescription b = TestDeviceDescription::Build();
    EXPECT_EQ(d.m_Parms.erase_timeout, b.m_Parms.erase_timeout);
    EXPECT_EQ(d.m_Params.read_timeout, b.m_Params.read_timeout);

    const sim::SimNandConfig cfg = SimProgrammer::DeviceConfigFor(d);
    EXPECT_EQ(cfg.Check(), "");
    EXPECT_EQ(cfg.m_Blocks, c.opts.blocks);
    EXPECT_EQ(cfg.m_MainWords, c.opts.mainWords);
    EXPECT_EQ(cfg.m_Width, c.opts.width);
    EXPECT_EQ(cfg.m_ColumnCycles, 2u);
    EXPECT_EQ(cfg.m_RowCycles, c.row_cycles);
    ASSERT_EQ(cfg.m_Dies.size(), c.ce_pins.size());
    for (size_t i = 0; i < cfg.m_Dies.size(); ++i) {
      EXPECT_EQ(cfg.m_Dies[i].m_CePin, c.ce_pins[i]) << i;
      EXPECT_EQ(cfg.m_Dies[i].m_FirstBlock, c.first_blocks[i]) << i;
      EXPECT_EQ(cfg.m_Dies[i].m_IdWords, (std::vector<uint16_t>{c.id1, c.id2[i]})) << i;
    }
  }
}

TEST(SimGeometry, GivenTimeoutsReplaceTheBuildsOnes) {
  Opts o = Geometry(16, 4, 64, 8, 16);
  o.eraseTimeout = 9000;
  o.progTimeout = 900;
  o.readTimeout = 90;
  o.resetTimeout = 9;
  const TestDeviceDescription d = TestDeviceDescription::Small(o);
  EXPECT_EQ(d.m_Parms.erase_timeout, 9000u);
  EXPECT_EQ(d.m_Parms.prog_timeout, 900u);
  EXPECT_EQ(d.m_Params.read_timeout, 90u);
  EXPECT_EQ(d.m_Params.reset_timeout, 9u);
}

// ---- A large device in a job ----

std::vector<uint8_t> Image(uint32_t blocks, uint32_t pages, uint32_t main_bytes, uint32_t spare_bytes) {
  std::vector<uint8_t> img;
  uint32_t x = 12345;
  for (uint32_t p = 0; p < blocks * pages; ++p) {
    for (uint32_t i = 0; i < main_bytes; ++i) {
      x = x * 1103515245u + 12345u;
      img.push_back(static_cast<uint8_t>(x >> 16));
    }
    img.insert(img.end(), spare_bytes, 0xFF);
  }
  return img;
}

// 4,096 blocks of 64 pages of 4,096 + 224 bytes: over a gigabyte per device. A job of three
// blocks costs each device the pages it wrote and the pages its factory marks lie on.
TEST(SimGeometry, LargeDeviceHoldsOnlyThePagesAJobWrote) {
  constexpr uint32_t kPages = 64, kMain = 4096, kSpare = 224, kImageBlocks = 3;
  const std::array<std::vector<uint32_t>, 4> bad = {{{1}, {2, 4000}, {}, {5, 3095}}};
  SimProgrammer::Options o;
  Opts g = Geometry(4096, kPages, kMain, kSpare, 8);
  g.maxBad = 80;
  o.test_device = TestDeviceDescription::Small(g);
  for (size_t i = 0; i < 4; ++i) o.sockets[i].factory_bad = bad[i];
  o.values["Bad block handling type"] = kSkipScheme;
  const std::vector<uint8_t> image = Image(kImageBlocks, kPages, kMain, kSpare);
  o.image = image;
  SimProgrammer prog(std::move(o));
  ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
  for (PROG_OP_E op : {PROG_OP_E::INITIALIZE, PROG_OP_E::POWER_UP, PROG_OP_E::PROGRAM, PROG_OP_E::VERIFY}) {
    const sim::OpResult r = prog.RunOp(op);
    ASSERT_TRUE(r.Passed()) << r.Describe();
    for (int s = 1; s <= 4; ++s)
      EXPECT_EQ(r.Socket(s), SKT_RESULT_E::PASS) << r.Describe() << " socket " << s;
  }
  for (int s = 1; s <= 4; ++s) {
    const sim::OpResult r = prog.Read(s);
    ASSERT_TRUE(r.Passed()) << r.Describe();
    EXPECT_TRUE(r.read_data == image) << "socket " << s;
    EXPECT_EQ(prog.Device(s)->StoredPages(), kImageBlocks * kPages + bad[static_cast<size_t>(s - 1)].size())
        << "socket " << s;
  }
  EXPECT_TRUE(prog.PowerDown().Passed());
  EXPECT_TRUE(prog.Teardown()) << prog.FailureReason();
  for (const std::string& p : prog.TeardownProblems()) ADD_FAILURE() << p;
}

// ---- Host options ----

TEST(SimGeometry, ModuleIsAnsweredTheHostOptionsOfTheJob) {
  for (const auto& [byte_swap, work_space] : {std::pair<int, uint32_t>{0, 0}, {1, 4096}, {2, 1 << 20}}) {
    SCOPED_TRACE(byte_swap);
    SimProgrammer::Options o;
    o.test_device = TestDeviceDescription::Small(16, 4, 64, 8, 16);
    o.values["Bad block handling type"] = kSkipScheme;
    o.sockets[1].populated = o.sockets[2].populated = o.sockets[3].populated = false;
    if (byte_swap != 0) o.host_options[sim::SimHost::kOptionByteSwap] = byte_swap;
    if (work_space != 0) o.work_space_bytes = work_space;
    SimProgrammer prog(std::move(o));
    ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
    ASSERT_TRUE(prog.Initialize().Passed());
    ASSERT_TRUE(prog.PowerUp().Passed());
    // The bad-block scan of the power-up asks for the byte order.
    EXPECT_GT(prog.Host().OptionQueries(sim::SimHost::kOptionByteSwap), 0u);
    // What the module's host interface answers.
    ProgAPI& api = prog.Host();
    EXPECT_EQ(api.OptionGet(sim::SimHost::kOptionByteSwap), byte_swap);
    void* ws = nullptr;
    EXPECT_EQ(api.WorkSpaceGet(&ws), work_space != 0 ? work_space : sim::SimHost::kDefaultWorkSpaceBytes);
    EXPECT_NE(ws, nullptr);
    EXPECT_TRUE(prog.PowerDown().Passed());
    EXPECT_TRUE(prog.Teardown());
  }
}

}  // namespace
