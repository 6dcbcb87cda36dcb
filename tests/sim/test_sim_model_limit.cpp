// The timing model never beats the devices: for every FPGA path, each operation's modelled time
// is at least what the devices themselves needed for what they received (their own counters):
// every bus cycle they saw, the status polls apart, at one bus cycle each, plus tR per page read,
// tPROG per page programmed and tBERS per erase, for the slowest socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/DeviceDescription.h"
#include "platform/bus/Bus.h"
#include "sim/SimProgrammer.h"

namespace {

using sim::FPGA_KIND_E;
using sim::OpResult;
using sim::SimProgrammer;

// Works out the lower bound from the devices' own counters, so it doesn't depend on the timing
// model being tested. The counters must cover just one operation, which is why the test resets
// them before each run. With no device in any socket the result is 0.
uint64_t LimitNs(SimProgrammer& prog) {
  uint64_t worst = 0;
  for (int s = 1; s <= 4; ++s) {
    const sim::SimNand* nand_p = prog.Device(s);
    if (nand_p == nullptr) continue;
    const sim::SimNandStats st = nand_p->Stats();
    uint64_t cycles = 0;
    for (uint64_t n : st.m_Commands) cycles += n;
    // Command 0x70 is the status read. Its cycles are already in the sum above, so the unsigned
    // subtraction can't wrap.
    cycles -= st.m_Commands[0x70];
    cycles += st.m_AddressCycles + st.m_DataInCycles + st.m_DataOutCycles - st.m_StatusOutCycles;
    const sim::SimNandTimings& t = nand_p->Config().m_Timings;
    // The maximum, not the sum, is taken because the sockets work in parallel: four devices
    // programming 48 pages each need 48 tPROG, not 192.
    worst = std::max(worst, cycles * plat::kBusCycleNs + (st.m_PageReads + st.m_OtpPageReads) * t.m_ReadNs +
                                st.m_PagePrograms * t.m_ProgramNs + st.m_BlockErases * t.m_EraseNs);
  }
  return worst;
}

struct LimitCase {
  const char* name;
  FPGA_KIND_E fpga;
  uint8_t width;
};

class SimModelLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SimModelLimit, EveryOperationTakesAtLeastWhatTheDevicesNeeded) {
  const LimitCase& c = GetParam();
  constexpr uint32_t kBlocks = 16, kPages = 4, kMain = 64, kSpare = 8;
  SimProgrammer::Options o;
  o.test_device = TestDeviceDescription::Small(kBlocks, kPages, kMain, kSpare, c.width);
  o.board = SimProgrammer::BoardConfig(c.fpga);
  o.values["Bad block handling type"] = 1;
  // 144 bytes at width 16 and 72 at width 8, of which the first 128 or 64 are main area.
  const uint32_t page_bytes = (kMain + kSpare) * c.width / 8;
  o.image.assign(size_t{12} * kPages * page_bytes, 0x5A);
  for (size_t i = 0; i < o.image.size(); ++i) {
    // Spare bytes stay all ones, so the image carries no bad-block mark.
    if (i % page_bytes >= kMain * c.width / 8u) o.image[i] = 0xFF;
  }
  // Index 1 is socket 2. Its image blocks from 4 on move up by one, and 12 image blocks still fit
  // its 15 good ones.
  o.sockets[1].factory_bad = {4};
  SimProgrammer prog(std::move(o));
  ASSERT_NE(prog.Start(), nullptr) << prog.FailureReason();
  ASSERT_TRUE(prog.Initialize().Passed());
  ASSERT_TRUE(prog.PowerUp().Passed());
  struct Op {
    const char* name;
    OpResult (SimProgrammer::*run)();
  };
  // The order matters: the blank check needs erased blocks, and verify needs the programmed image.
  for (const Op& op : {Op{"erase", &SimProgrammer::Erase}, Op{"blank check", &SimProgrammer::BlankCheck},
                       Op{"program", &SimProgrammer::Program}, Op{"verify", &SimProgrammer::Verify}}) {
    for (int s = 1; s <= 4; ++s) prog.Device(s)->ResetStats();
    const OpResult r = (prog.*op.run)();
    ASSERT_TRUE(r.Passed()) << op.name << ": " << r.Describe();
    const uint64_t limit = LimitNs(prog);
    // A zero limit would let the comparison below pass without testing anything.
    EXPECT_GT(limit, 0u) << op.name;
    EXPECT_GE(r.time_ns, limit) << op.name;
  }
  ASSERT_TRUE(prog.PowerDown().Passed());
  EXPECT_TRUE(prog.Teardown()) << prog.FailureReason();
}

INSTANTIATE_TEST_SUITE_P(Paths, SimModelLimit,
                         ::testing::Values(LimitCase{"Standard16", FPGA_KIND_E::STANDARD, 16},
                                           LimitCase{"Standard8", FPGA_KIND_E::STANDARD, 8},
                                           LimitCase{"StateMachine16", FPGA_KIND_E::STATE_MACHINE, 16},
                                           LimitCase{"StateMachine8", FPGA_KIND_E::STATE_MACHINE, 8},
                                           LimitCase{"Streaming16", FPGA_KIND_E::STREAMING, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
