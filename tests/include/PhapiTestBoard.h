// A controller board for tests of the interface classes and the board-access object: register
// addresses answered by the simulated host's table, the processor's memory controller and the
// registers themselves in a MemBus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "hwapi/LM_Phapi.h"
#include "include/MemBus.h"
#include "platform/ose/ose.h"
#include "sim/host/SimHost.h"

namespace testing_support {

struct PhapiTestBoard {
  static constexpr uint32_t kImmr = 0xFF000000u;
  static constexpr uint32_t kBr0 = kImmr + 0x100, kOr0 = kImmr + 0x104;
  static constexpr uint32_t kBr3 = kImmr + 0x118, kOr3 = kImmr + 0x11C;
  static constexpr uint32_t kDutSel = 0x40010020u;
  static constexpr uint32_t kScope = 0x4001000Cu;  // same 64 KB page as the DUT register, offset 0xC
  static constexpr uint32_t kMode = 0x40010030u;
  static constexpr uint32_t kNandCtrl = 0x40010040u;
  static constexpr uint32_t kFpgaVer = 0x40010050u;
  static constexpr uint32_t kIoCtrl = 0x40020000u;
  static constexpr uint32_t kOsc = 0x40020010u;
  static constexpr uint32_t kSinglePort = 0x50000000u;
  static constexpr uint32_t kGangPort = 0x50000002u;
  static constexpr uint32_t kCompValue = 0x50000010u;
  static constexpr uint32_t kCompMask = 0x50000012u;
  static constexpr uint32_t kAux = 0x50000020u;

  // Answers the board's addresses from the host's table and puts the FPGA on chip select 3
  // (board type 1) with `ws` default wait states.
  static void Wire(sim::SimHost& host, MemBus& bus, uint32_t ws = 5) {
    host.SetResourceAddr(HOST_RES_DUT_SELECT, kDutSel);
    host.SetResourceAddr(HOST_RES_MODE, kMode);
    host.SetResourceAddr(HOST_RES_NAND_CTRL, kNandCtrl);
    host.SetResourceAddr(HOST_RES_FPGA_VERSION, kFpgaVer);
    host.SetResourceAddr(HOST_RES_IO_CTRL, kIoCtrl);
    host.SetResourceAddr(HOST_RES_OSC_TIMING, kOsc);
    host.SetSinglePortAddr(kSinglePort);
    host.SetGangPortAddr(kGangPort);
    host.SetCompareValueAddr(kCompValue);
    host.SetCompareMaskAddr(kCompMask);
    host.SetAuxAddr(kAux);
    bus.SetSpr(638, kImmr | 0x1234u);  // the low half is not part of the base
    bus.Poke32(kBr3, 0xFA400001u);
    bus.Poke32(kOr3, 0xFFFF0000u | (ws << 4));
  }
};

// Process-wide board-object state reset around each test, a debug channel, a board and a host.
class PhapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LM_Phapi::ResetForTests();
    PhapiTestBoard::Wire(host, bus);
    rt.ClearDebugText();
  }
  void TearDown() override { LM_Phapi::ResetForTests(); }
  // Registers the host (which initialises the board object) and forgets the debug text so far.
  void Register() {
    LM_Phapi::LMRegisterAPI(&host);
    rt.ClearDebugText();
  }

  ose::Runtime rt;
  MemBus bus;
  BusAttachment attach{&bus};
  sim::SimHost host;
};

}  // namespace testing_support
