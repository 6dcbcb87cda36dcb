// The NAND bus layer on the simulated board with four simulated devices: per-DUT addresses in one
// address cycle, gang data writes, the FPGA's counting compare, the state machine's program and
// verify passes with their failures, and the streaming window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwapi/LM_Phapi.h"
#include "hwapi/NANDAPI.h"
#include "platform/bus/Bus.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"
#include "sim/board/SimBoard.h"
#include "sim/host/SimHost.h"
#include "sim/nand/SimNand.h"

namespace {

PIN_NAME_E P(uint32_t n) {
  return static_cast<PIN_NAME_E>(n);
}

class NandApiOnBoard : public ::testing::Test {
 protected:
  // A board with this FPGA and four small devices of this width, powered, write protect off, CE
  // low, and the bus layer set up on it.
  void Build(uint16_t version, uint8_t revision, uint32_t width) {
    LM_Phapi::ResetForTests();
    sim::SimBoardConfig cfg;
    cfg.m_FpgaVersion = version;
    cfg.m_FpgaRevision = revision;
    board = std::make_unique<sim::SimBoard>(cfg);
    plat::BusAttach(board.get());
    host.AttachBoard(board.get());
    for (uint32_t i = 0; i < 4; ++i) {
      nand[i] = std::make_unique<sim::SimNand>(sim::SimNandConfig::Small(width));
      board->SetDevice(i, nand[i].get());
    }
    m_wide = width == 16;
    host.Supply1Set(330, true);
    host.PinLevelSet(P(12), PIN_LEVEL_HIGH, 0, 0);
    LM_Phapi::LMRegisterAPI(&host);
    api = std::make_unique<NANDHardwareAPI>();
    ASSERT_EQ(api->Initialize(&host, false), 0);
    if (api->SpeedUpInstalled()) {
      const NAND_API_PARMS parms{PageWords(), 4, width, 0, 1, 0};
      api->SetFPGADefaults();
      api->SM_InitNandParameters(&parms);
    }
    api->InitPins(PIN_CE, P(6), P(5), P(178), P(177));
    api->PinSet(PIN_CE, PIN_LEVEL_LOW);
    plat::BusWrite16(host.CompareMaskAddrGet(), 0);
  }
  void TearDown() override {
    api.reset();
    host.AttachBoard(nullptr);
    plat::BusAttach(nullptr);
    LM_Phapi::ResetForTests();
  }

  uint32_t PageWords() const { return nand[0]->Config().PageWords(); }
  uint32_t PageBytes() const { return nand[0]->Config().PageBytes(); }
  uint32_t Row(uint32_t block, uint32_t page) const {
    return block * nand[0]->Config().m_PagesPerBlock + page;
  }

  void Cmd(uint8_t c) {
    api->SetCLE(true);
    api->DataWriteBuff8(&c, 1);
    api->SetCLE(false);
  }
  // Two column cycles (0), then the row's two bytes, one row per DUT.
  void Addr(const uint32_t rows[4]) {
    const uint16_t zero[4] = {0, 0, 0, 0};
    api->AddrWriteSet(zero);
    api->AddrWriteSet(zero);
    for (int shift : {0, 8}) {
      uint16_t a[4];
      for (int i = 0; i < 4; ++i) a[i] = static_cast<uint16_t>((rows[i] >> shift) & 0xFF);
      api->AddrWriteSet(a);
    }
  }
  void Data(const uint8_t* p) {
    if (m_wide) {
      api->DataWriteBuff16(p, PageWords());
    } else {
      api->DataWriteBuff8(p, PageWords());
    }
  }
  std::vector<uint8_t> Pattern(uint8_t seed) const {
    std::vector<uint8_t> v(PageBytes());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
    return v;
  }
  // The address words of the state machine: one byte per DUT (DUT i in bits 8i..8i+7).
  void SmAddr(const uint32_t rows[4], uint32_t out[5]) {
    out[0] = out[1] = out[4] = 0;
    out[2] = out[3] = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      out[2] |= (rows[i] & 0xFF) << (8 * i);
      out[3] |= ((rows[i] >> 8) & 0xFF) << (8 * i);
    }
  }

  ose::Runtime rt;
  sim::SimHost host;
  std::unique_ptr<sim::SimBoard> board;
  std::unique_ptr<sim::SimNand> nand[4];
  std::unique_ptr<NANDHardwareAPI> api;
  bool m_wide = false;
};

class NandApiOnBoardWidth : public NandApiOnBoard, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NandApiOnBoardWidth, FourAddressesReachFourDevicesInOneCycle) {
  Build(8, 0, GetParam());
  const uint32_t blocks[4] = {3, 5, 7, 9};
  const uint32_t rows[4] = {Row(3, 1), Row(5, 1), Row(7, 1), Row(9, 1)};
  const std::vector<uint8_t> page = Pattern(0x21);

  // The address cycles are one gang write each: two column cycles and two row cycles.
  const uint64_t gangBefore = board->Stats().m_GangWrites;
  Cmd(0x80);
  Addr(rows);
  EXPECT_EQ(board->Stats().m_GangWrites - gangBefore, 5u);
  Data(page.data());
  Cmd(0x10);
  plat::DelayUs(400);

  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(nand[i]->PageBytes(blocks[i], 1), page) << "DUT " << i + 1;
    EXPECT_EQ(nand[i]->BlockProgramCount(blocks[i]), 1u) << "DUT " << i + 1;
    // The other DUTs' blocks stay erased in this device.
    for (uint32_t j = 0; j < 4; ++j) {
      if (j != i) {
        EXPECT_FALSE(nand[i]->PageEverProgrammed(blocks[j], 1)) << "DUT " << i + 1;
      }
    }
  }

  // Read back every DUT's own page and count bit errors in the FPGA; DUT 3 reads two flipped bits.
  // On an 8-bit bus the upper data byte is ignored by the compare, as the algorithm sets it.
  plat::BusWrite16(host.CompareMaskAddrGet(), m_wide ? 0x0000 : 0xFF00);
  nand[2]->AddBitFlip({blocks[2], 1, 10, 0x0003, false});
  for (size_t misalign : {0, 1}) {
    Cmd(0x00);
    Addr(rows);
    Cmd(0x30);
    plat::DelayUs(40);
    std::vector<uint8_t> store(page.size() + 8);
    uint8_t* p = store.data();
    while ((reinterpret_cast<uintptr_t>(p) & 3u) != 0) ++p;
    p += misalign;
    std::copy(page.begin(), page.end(), p);
    uint32_t ff[4] = {};
    const uint16_t mask =
        m_wide ? api->DataCompareBuff16(p, PageWords(), 1, ff) : api->DataCompareBuff8(p, PageWords(), 1, ff);
    EXPECT_EQ(mask, 0x4) << "misalign " << misalign;
    EXPECT_EQ(ff[2], 10u | 2u << 24) << "misalign " << misalign;
    EXPECT_EQ(ff[0] | ff[1] | ff[3], 0u);
    nand[2]->AddBitFlip({blocks[2], 1, 10, 0x0003, false});
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, NandApiOnBoardWidth, ::testing::Values(8u, 16u));

TEST_F(NandApiOnBoard, StateMachineProgramsAndVerifiesAndReportsFailures) {
  Build(0xF116, 6, 16);
  ASSERT_TRUE(api->SpeedUpInstalled());
  const uint32_t blocks[4] = {2, 4, 6, 8};
  const std::vector<uint8_t> page0 = Pattern(0x40);
  const std::vector<uint8_t> page1 = Pattern(0x90);
  uint32_t rows[4], addr[5];

  api->SM_Clear();
  api->SM_SetInterleavedVerify(true);
  api->SM_SetSwitchMask(2, 1);
  // Page 0 in every DUT, from the first buffer.
  for (uint32_t i = 0; i < 4; ++i) rows[i] = Row(blocks[i], 0);
  SmAddr(rows, addr);
  api->SM_SetNandAddr(addr, false);
  api->CopyData2BRAM(page0.data(), false, PageBytes());
  api->SM_DataWriteBuff8(PageWords(), false);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
  // Page 1 from the second buffer; DUT 2's program fails: its page is not a pass.
  nand[1]->AddProgramFault({blocks[1], 1, 0});
  for (uint32_t i = 0; i < 4; ++i) rows[i] = Row(blocks[i], 1);
  SmAddr(rows, addr);
  api->SM_SetNandAddr(addr, true);
  api->CopyData2BRAM(page1.data(), true, PageBytes());
  api->SM_DataWriteBuff8(PageWords(), true);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0x2);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(nand[i]->PageBytes(blocks[i], 0), page0) << i;
    if (i != 1) {
      EXPECT_EQ(nand[i]->PageBytes(blocks[i], 1), page1) << i;
    }
  }

  // A separate verify of page 0: DUT 4 reads one weak bit.
  api->SM_SetInterleavedVerify(false);
  for (uint32_t i = 0; i < 4; ++i) rows[i] = Row(blocks[i], 0);
  SmAddr(rows, addr);
  api->SM_SetNandAddr(addr, false);
  api->CopyData2BRAM(page0.data(), false, PageBytes());
  api->SM_DataCompareBuff8(PageWords(), false, true);
  EXPECT_EQ(api->SM_VerData_GetResult(), 0);
  nand[3]->AddBitFlip({blocks[3], 0, 5, 0x0100, true});
  api->SM_DataCompareBuff8(PageWords(), false, true);
  EXPECT_EQ(api->SM_VerData_GetResult(), 0x8);
  EXPECT_EQ(api->GetBitErrStatus(nullptr, 128, 0), 1u << 24);

  // A DUT that never becomes ready times out: its bit in both nibbles.
  nand[1]->SetStuckBusy(true);
  api->SM_Clear();
  for (uint32_t i = 0; i < 4; ++i) rows[i] = Row(blocks[i], 2);
  SmAddr(rows, addr);
  api->SM_SetNandAddr(addr, false);
  api->SM_DataWriteBuff8(PageWords(), false);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0x22);
  nand[1]->SetStuckBusy(false);
  api->SM_ResetSwitchMask();
}

TEST_F(NandApiOnBoard, StreamingWindowWrapsOnTheBoard) {
  Build(0xF117, 3, 8);
  ASSERT_TRUE(api->IsHSSupported());
  uint8_t* ram = board->StreamRam();
  for (uint32_t i = 0; i < sim::SimBoard::kStreamRamBytes; ++i) ram[i] = static_cast<uint8_t>(i ^ (i >> 8));
  uint8_t dest[8];
  api->HS_CopyBRAMBuffer(dest, 8, 0x47FC, true);
  const uint8_t expect[8] = {ram[0x47FC], ram[0x47FD], ram[0x47FE], ram[0x47FF],
                             ram[0],      ram[1],      ram[2],      ram[3]};
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 8), std::vector<uint8_t>(expect, expect + 8));
  EXPECT_EQ(board->Stats().m_Unmapped, 0u);
}

}  // namespace
