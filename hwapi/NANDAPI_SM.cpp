// The NAND bus layer: the FPGA program/verify state machine, its block RAM and the bit-error
// read-out, the streaming buffer, and the register and block-RAM self-tests.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hwapi/LM_Phapi.h"
#include "hwapi/NANDAPI.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"

namespace {

constexpr const char* kFile = "hwapi/NANDAPI_SM";

// Configuration register fields.
constexpr uint32_t kCfgAddrBytes = 0x7;
constexpr uint32_t kCfgTwoByteRead = 0x10;
constexpr uint32_t kCfgInterleavedVerify = 0x20;
constexpr uint32_t kCfgWaitStateMask = 0x7000;
constexpr int kCfgWaitStateShift = 12;
// Count register: use the second page buffer.
constexpr uint32_t kCountSecond = 0x20000000u;

// The processor timer's wait in SM_Clear gives up after this many reads.
constexpr uint32_t kTimerPolls = 100000;
// Streaming buffer address register: polls until it shows the address written.
constexpr uint32_t kBramAddrBusyChecks = 10;
constexpr uint32_t kBramAddrPolls = 10000;

// The block-RAM self-test's buffer pattern, repeated over the whole buffer.
constexpr uint32_t kBramPattern[8] = {0x12345678u, 0u,          0xFFFFFFFFu, 0x55555555u,
                                      0xAAAAAAAAu, 0x55AA55AAu, 0x00FF00FFu, 0xFF00FF00u};
// Words of the ramp test: first buffer (accelerated / streaming) and second buffer.
constexpr uint32_t kRampWords = 1024;
constexpr uint32_t kRampWordsHS = 2304;
constexpr uint32_t kRampWords2 = 2048;
// 32-bit words of the address-register area the copy test writes.
constexpr uint32_t kAddrRegWords = 16;

// The register self-test's four starting patterns for the seven registers (compare value, DUT 1..4
// address, address substitution, auxiliary): alternating bits, their complement, a walking one
// and a walking zero, so a stuck bit, a short between neighbouring bits and two registers that
// answer at one address are all seen in the first round. Every value goes up by one after each
// round.
constexpr uint16_t kRegPatterns[4][7] = {
    {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x0055},
    {0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0x00AA},
    {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040},
    {0xFFFE, 0xFFFD, 0xFFFB, 0xFFF7, 0xFFEF, 0xFFDF, 0xFFBF},
};

// The copy test's pseudo-random sequence: a 32-bit linear congruential generator
// (x = 1664525 x + 1013904223, modulo 2^32) started at 1 in every test run.
class BramTestRandom {
 public:
  uint32_t Next() {
    m_x = m_x * 1664525u + 1013904223u;
    return m_x;
  }

 private:
  uint32_t m_x = 1;
};

// A host buffer given back when the scope ends, also when an error is raised.
class HostBuf {
 public:
  HostBuf(FlashProgAPI* host, uint32_t bytes)
      : m_host_p(host), m_buf_p(host != nullptr ? static_cast<uint8_t*>(host->MemBufGet(bytes)) : nullptr) {}
  ~HostBuf() {
    if (m_buf_p != nullptr) m_host_p->MemBufFree(m_buf_p);
  }
  HostBuf(const HostBuf&) = delete;
  HostBuf& operator=(const HostBuf&) = delete;
  uint8_t* Get() const { return m_buf_p; }

 private:
  FlashProgAPI* m_host_p;
  uint8_t* m_buf_p;
};

void FillPattern(uint8_t* buf, uint32_t bytes) {
  for (uint32_t i = 0; i + 4 <= bytes; i += 4) plat::StoreBe32(buf + i, kBramPattern[(i / 4) % 8]);
}

// Writes `bytes` to board memory and reads them back; true when they came back unchanged.
bool WriteReadBack(plat::BusAddr addr, const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& scratch) {
  scratch.assign(bytes, 0);
  plat::BusWriteBlock(addr, data, bytes);
  plat::BusReadBlock(addr, scratch.data(), bytes);
  return std::memcmp(scratch.data(), data, bytes) == 0;
}

void ZeroBoardMemory(plat::BusAddr addr, uint32_t bytes) {
  const std::vector<uint8_t> zeros(bytes, 0);
  plat::BusWriteBlock(addr, zeros.data(), bytes);
}

}  // namespace

// ---- State machine set-up ----

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
  uint32_t cfg = (p->NumAddrBytes & kCfgAddrBytes) + (p->TwoByteReadCmd != 0 ? kCfgTwoByteRead : 0);
  if (p->DataWidth == 8) {
    m_DataMask = 0xFF;
    m_SecondBufCode = m_FPGARev > 3 ? 0x4000 : 0x1000;
    m_SecondLen = 9216;
    cfg |= 0x300;
  } else if (p->DataWidth == 16) {
    m_DataMask = 0xFFFF;
    m_SecondBufCode = m_FPGARev > 3 ? 0x1000 : 0x800;
    m_SecondLen = 4608;
    cfg |= 0x400;
  } else {
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "unsupported data width");
  }
  m_DataWidth = static_cast<uint8_t>(p->DataWidth);

  const plat::Reg32 cmdReg = SmReg(SM_CMD_OFS);
  const plat::Reg32 cfgReg = SmReg(SM_CFG_OFS);
  const plat::Reg32 countReg = SmReg(SM_COUNT_OFS);
  cfg |= (p->WaitStates << kCfgWaitStateShift) & kCfgWaitStateMask;
  cfgReg.Write(cfg);
  cmdReg.Write(0);
  const uint32_t cfgBack = cfgReg.Read();
  if (cfgBack != cfg) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "SM_COUNT_REG verify fail");

  const uint32_t count = p->PageSize & 0xFFFF;
  countReg.Write(count);
  cmdReg.Write(0);
  const uint32_t countBack = countReg.Read();
  if (countBack != count) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");

  ose::dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
                 static_cast<int>(countBack & 0xFFFF), static_cast<int>(cfgBack & kCfgAddrBytes),
                 static_cast<int>((cfgBack & kCfgTwoByteRead) != 0),
                 static_cast<int>((cfgBack & kCfgWaitStateMask) >> kCfgWaitStateShift));

  // Only these FPGAs can hold the ready poll back themselves.
  const bool busyWaitInFpga =
      m_bSpeedUp && (((m_FPGAVer == FPGA_VER_ACCEL_A || m_FPGAVer == FPGA_VER_ACCEL_B) && m_FPGARev > 5) ||
                     m_FPGAVer == FPGA_VER_ACCEL_REC);
  if (busyWaitInFpga) {
    const plat::Reg32 busyReg = SmReg(SM_BUSYWAIT_OFS);
    busyReg.Write(p->BusyPollDelay * 48);
    ose::dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(busyReg.Read()));
  } else if (p->BusyPollDelay != 0) {
    ose::dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                   static_cast<int>(p->BusyPollDelay));
  }
}

void NANDHardwareAPI::SetFPGADefaults() {
  static constexpr uint32_t kRegs[] = {SM_CFG_OFS,     SM_COUNT_OFS,   SM_SWMASK1_OFS,
                                       SM_SWMASK2_OFS, SM_SWMASK3_OFS, SM_PINMUX_OFS};
  for (uint32_t ofs : kRegs) SmReg(ofs).Write(0);
  SM_Clear();
  if (IsDUTSpecificCESupported()) ExtPinEnable(false);
  for (uint32_t ofs : kRegs) {
    if (SmReg(ofs).Read() != 0)
      ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "SetFPGADefaults: Register reset fail");
  }
}

void NANDHardwareAPI::SM_Clear() {
  const plat::Reg32 cmdReg = SmReg(SM_CMD_OFS);
  cmdReg.Set(SM_CMD_RESET);
  // Hold the reset for one count of the processor's free-running timer (its wrap included);
  // a timer that does not move ends the wait after a bounded number of reads.
  const uint16_t start = plat::BusRead16(TIMER_ADDR);
  uint32_t polls = 0;
  while (plat::BusRead16(TIMER_ADDR) == start) {
    if (++polls >= kTimerPolls) {
      ose::dbgprintf("SM_Clear: timer did not advance\n");
      break;
    }
    plat::Pause(1);
  }
  cmdReg.Write(0);
  SmReg(SM_COUNT_OFS).Write(0);

  const uint32_t cmd = cmdReg.Read();
  if (cmd & SM_CMD_SM_TIMEOUT) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "Clear: SM busy fail");
  if (cmd != 0) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "Clear: SM reset failed");
  if (SmReg(SM_COMPQ_OFS).Read() != 0)
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "Clear: Compare result reset failed");
  if (SmReg(SM_BITERR_OFS).Read() != 0) {
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "Clear: BitError result reset failed");
  }
}

void NANDHardwareAPI::SM_SetNandAddr(const uint32_t addr[5], bool second) {
  // Set 2 starts eight words behind set 1.
  const plat::BusAddr set = m_FPGABase + SM_ADDR_OFS + (second ? 8u * 4u : 0u);
  for (uint32_t i = 0; i < 5; ++i) plat::BusWrite32(set + 4 * i, addr[i]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
  const plat::Reg32 cfgReg = SmReg(SM_CFG_OFS);
  if (on) {
    cfgReg.Set(kCfgInterleavedVerify);
  } else {
    cfgReg.Clear(kCfgInterleavedVerify);
  }
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
  SmReg(SM_SWMASK1_OFS).Write(m_DataMask);
  SmReg(SM_SWMASK2_OFS).Write(m_CtrlPinMask);
  SmReg(SM_SWMASK3_OFS).Write(m_StdPinFlags);
  HS_DataInputSel(input);
  HS_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
  SmReg(SM_SWMASK1_OFS).Write(0);
  SmReg(SM_SWMASK2_OFS).Write(0);
  SmReg(SM_SWMASK3_OFS).Write(0);
  HS_DataInputSel(0);
  HS_SetBRAM_Mux(0);
}

// ---- Block RAM and passes ----

uint32_t NANDHardwareAPI::BRAMBytesGet() const {
  // Each page buffer ends where the next register block begins.
  if (IsStreaming()) return HS_WINDOW_BYTES / 2;
  return m_FPGARev > 3 ? 0x2000u : 0x1000u;
}

plat::BusAddr NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool second, uint32_t n) {
  if (n > BRAMBytesGet()) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: nBytes<=BRAM_SIZE");
  const plat::BusAddr dest = second ? m_FPGA_BRAM2_p : m_FPGA_BRAM_p;
  const uint32_t whole = n & ~3u;
  if (whole != 0) plat::BusWriteBlock(dest, data, whole);
  uint32_t end = whole;
  if (const uint32_t rest = n & 3u; rest != 0) {
    // Only the bytes given are read; the rest of the last word is filled with 0xFF.
    uint8_t last[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(last, data + whole, rest);
    plat::BusWriteBlock(dest + whole, last, 4);
    end += 4;
  }
  return dest + end;
}

void NANDHardwareAPI::SetCountAndBuffer(uint32_t n, bool second) {
  uint32_t count = n & 0xFFFF;
  if (second) count |= kCountSecond | (m_SecondBufCode << 16);
  SmReg(SM_COUNT_OFS).Write(count);
  if (IsStreaming()) SmReg(SM_LEN2_OFS).Write(second ? m_SecondLen : 0);
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t n, bool second) {
  SetCountAndBuffer(n, second);
  SmReg(SM_CMD_OFS).Set(SM_CMD_PROGRAM);
}

int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t n, bool second, bool mode) {
  SetCountAndBuffer(n, second);
  SmReg(SM_CMD_OFS).Set(mode ? SM_CMD_COMPARE_READ : SM_CMD_COMPARE_STREAM);
  return 0;
}

uint8_t NANDHardwareAPI::GetResult(uint32_t polls, const char* who) {
  const plat::Reg32 cmdReg = SmReg(SM_CMD_OFS);
  // The poll loop's own turn after every read that finds the pass busy.
  uint32_t reads = 0;
  const uint32_t cmd = plat::BusPollRun32(cmdReg.Addr(), SM_CMD_BUSY_MASK, 1, polls, &reads);
  const bool done = reads != 0 && (cmd & SM_CMD_BUSY_MASK) == 0;
  if (!done && reads != 0) plat::Pause(1);
  uint32_t result = 0;
  if (!done) {
    const uint32_t dutMask = (cmd & SM_CMD_DUT_TIMEOUT_MASK) >> 4;
    if (cmd & SM_CMD_SM_TIMEOUT) {
      ose::dbgprintf("%s: SM timeout\n", who);
      result = 0xFF;
    } else if (dutMask != 0) {
      ose::dbgprintf("%s: DUT timeout, mask 0x%X\n", who, dutMask);
      result = dutMask * 17;  // the mask in both nibbles: failed and timed out
    } else {
      ose::dbgprintf("%s: unexpected failure \n", who);
      result = 0xFF;
    }
    cmdReg.Set(SM_CMD_RESET);
    cmdReg.Clear(SM_CMD_RESET);
  }
  // The FPGA marks a DUT failed in the compare result on a mismatch and on a failed status, so
  // the result of every pass includes it.
  const uint32_t comp = SmReg(SM_COMPQ_OFS).Read();
  result |= comp;
  if (result >= 256) {
    ose::dbgprintf("%s: SM_COMP_Q_REG return 0x%X\n", who, comp);
    char text[64];
    std::snprintf(text, sizeof text, "%s: invalid SM_COMP_Q_REG", who);
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, text);
  }
  return static_cast<uint8_t>(result);
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
  return GetResult(kProgPolls, "ProgData_GetResult");
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
  return GetResult(kVerPolls, "VerData_GetResult");
}

uint32_t NANDHardwareAPI::GetBitErrStatus(uint8_t (*counts)[4], uint16_t mainBytes, uint32_t rows) {
  const uint32_t status = SmReg(SM_BITERR_OFS).Read();
  if (!HasBitErrRecords() || status == 0 || m_ErrBitsAllowedPerSector == 0 || counts == nullptr)
    return status;

  const uint32_t active = static_cast<uint32_t>(ActiveDUTMaskGet()) & 0xF;
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    if (active & (1u << i)) sum += (status >> (8 * i)) & 0xFF;
  }
  if (sum == 0) return status;

  ose::dbgprintf("dwErrBRegValue = 0x%X\n", status);
  const uint32_t bytesPerWord = m_DataWidth == 16 ? 2 : 1;
  uint32_t added = 0;
  for (uint32_t r = 0; r < 255 && added < sum; ++r) {
    const uint32_t rec = plat::BusRead32(m_FPGABase + BITERR_REC_OFS + 4 * r);
    ose::dbgprintf("ErrBRecord = 0x%X\n", rec);
    const uint32_t byteOfs = (rec >> 16) * bytesPerWord;
    // Sector of this place, in bytes throughout: 528 continuous bytes, or 512 main bytes with
    // their 16 spare bytes.
    uint32_t sector = UINT32_MAX;
    if (m_SectorStruct == 0) {
      sector = byteOfs / 528;
    } else if (m_SectorStruct == 1) {
      sector = byteOfs < mainBytes ? byteOfs / 512 : (byteOfs - mainBytes) / 16;
    }
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t nib = (rec >> (4 * j)) & 0xF;
      if ((active & (1u << j)) == 0 || nib == 0) continue;
      if (sector < rows) {
        const uint32_t c = counts[sector][j] + nib;
        counts[sector][j] = static_cast<uint8_t>(c > 255 ? 255 : c);
      }
      added += nib;
    }
  }
  return status;
}

// ---- Streaming buffer ----

void NANDHardwareAPI::HS_StartOp(DEV_OP_E op, uint32_t pageLen, uint32_t bramOffset, bool modeA,
                                 bool setLength, bool second) {
  const plat::Reg32 cmdReg = SmReg(SM_CMD_OFS);
  if (cmdReg.Read() & SM_CMD_BUSY_MASK)
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "HS_StartOp: SM is busy!");
  const bool wide = m_DataWidth == 16;
  if (setLength) {
    const uint32_t bytes = wide ? pageLen * 2 : pageLen;
    plat::BusWrite32(HS_PAGELEN1_ADDR, bytes);
    plat::BusWrite32(HS_PAGELEN2_ADDR, bytes);
  }
  SmReg(SM_COUNT_OFS).Write((pageLen & 0xFFFF) + (second ? kCountSecond : 0));
  const uint32_t ofs = bramOffset % HS_WINDOW_BYTES;
  SmReg(SM_LEN2_OFS).Write(wide ? ofs / 2 : ofs);
  if (op == AlgorithmTypes::BLANK_CHECK || op == AlgorithmTypes::VERIFY) {
    cmdReg.Set(modeA ? SM_CMD_COMPARE_READ : SM_CMD_COMPARE_STREAM);
  } else if (op == AlgorithmTypes::PROGRAM) {
    cmdReg.Set(SM_CMD_PROGRAM);
  }
}

void NANDHardwareAPI::HS_Reset() {
  HS_MassStorageSetAddrWrapMode(0);
  SM_ResetSwitchMask();
  SD_MassStorageSetNumPages(16);
}

void NANDHardwareAPI::HS_SetBRAM_Mux(int m) {
  if (m != 0 && m != 2) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: false");
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  ctrl.Assign(HS_MUX_MASK, m == 2 ? HS_MUX_BIT : 0);
}

void NANDHardwareAPI::HS_DataInputSel(int i) {
  if (i != 0 && i != 1) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: false");
  const plat::Reg32 cmdReg = SmReg(SM_CMD_OFS);
  if (i == 1) {
    cmdReg.Set(SM_CMD_INPUT_SEL);
  } else {
    cmdReg.Clear(SM_CMD_INPUT_SEL);
  }
}

void NANDHardwareAPI::HS_CopyBRAMBuffer(uint8_t* dest, uint32_t n, uint32_t offset, bool setLength) {
  if (n % 4 != 0) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: (nBytes%4)==0");
  if (offset % 4 != 0) ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: (byte_addr%4)==0");
  if (setLength) {
    plat::BusWrite32(HS_PAGELEN1_ADDR, n);
    plat::BusWrite32(HS_PAGELEN2_ADDR, n);
  }
  // The window is addressed modulo its size: an offset beyond it starts inside it, and a copy
  // that reaches its end goes on at its start.
  uint32_t pos = offset % HS_WINDOW_BYTES;
  while (n != 0) {
    const uint32_t chunk = n < HS_WINDOW_BYTES - pos ? n : HS_WINDOW_BYTES - pos;
    plat::BusReadBlock(HS_WINDOW_ADDR + pos, dest, chunk);
    dest += chunk;
    n -= chunk;
    pos = 0;
  }
}

void NANDHardwareAPI::HS_MassStorageSetBRAMAddr(uint32_t addr) {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  if (ctrl.Read() & HS_BUSY) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, "SM_BUSY\n");
  const plat::Reg32 addrReg = SmReg(HS_BRAMADDR_OFS);
  const uint32_t value = addr * 2;
  addrReg.Write(value);
  char text[32];
  for (uint32_t i = 0; i < kBramAddrBusyChecks; ++i) {
    if (ctrl.Read() & HS_BUSY) {
      std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", static_cast<int>(i));
      ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, text);
    }
  }
  uint32_t i = 0;
  while (i < kBramAddrPolls && (addrReg.Read() & ~7u) != (value & ~7u)) ++i;
  if (i == kBramAddrPolls) {
    std::snprintf(text, sizeof text, "i=%03d\n", static_cast<int>(i));
    ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, text);
  }
}

void NANDHardwareAPI::HS_MassStorageSetAddrWrapMode(int on) {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  if (on != 0) {
    ctrl.Set(HS_WRAP);
  } else {
    ctrl.Clear(HS_WRAP);
  }
}

int NANDHardwareAPI::HS_MassStorageGetCurrentBRAMBuffer() {
  return (plat::BusRead32(HS_CTRL_ADDR) & HS_CUR_BUF) != 0 ? 1 : 0;
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  if (ctrl.Read() & HS_BUSY) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
  const uint32_t field = (static_cast<uint32_t>(pages - 1) << 24) & HS_PAGES_MASK;
  ctrl.Write((ctrl.Read() & ~HS_PAGES_MASK) | field | HS_START);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool second) {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  if (second) {
    ctrl.Set(HS_CUR_BUF);
  } else {
    ctrl.Clear(HS_CUR_BUF);
  }
  ctrl.Set(HS_START);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  ctrl.Assign(HS_PAGES_MASK, static_cast<uint32_t>(pages - 1) << 24);
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
  const plat::Reg32 ctrl(HS_CTRL_ADDR);
  uint32_t v = 0;
  uint32_t i = 0;
  for (; i < kStreamPolls; ++i) {
    v = ctrl.Read();
    if ((v & HS_BUSY) == 0) break;
    plat::Pause(1);  // the poll loop's own turn
  }
  if (i == kStreamPolls) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
  if (v & HS_ERR1) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
  if (v & HS_ERR2) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
  if (v & HS_ERR3) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, nullptr);
}

// ---- Self-tests ----

void NANDHardwareAPI::FPGARegisterTest() {
  ose::dbgprintf("FPGARegisterTest\n");
  const plat::Reg16 regs[7] = {m_CompValueReg,  m_DutAddrReg[0], m_DutAddrReg[1], m_DutAddrReg[2],
                               m_DutAddrReg[3], m_AddrSubstReg,  m_AuxReg};
  uint16_t saved[7];
  for (int r = 0; r < 7; ++r) saved[r] = regs[r].Read();

  uint16_t pat[4][7];
  std::memcpy(pat, kRegPatterns, sizeof pat);
  int code = 0;
  for (uint32_t round = 0; round < kRegTestRounds && code == 0; ++round) {
    for (int p = 0; p < 4 && code == 0; ++p) {
      for (int r = 0; r < 7; ++r) regs[r].Write(pat[p][r]);
      for (int r = 0; r < 7; ++r) {
        // The auxiliary register holds only its low 8 bits.
        const uint16_t bits = r == 6 ? 0x00FF : 0xFFFF;
        if (((regs[r].Read() ^ pat[p][r]) & bits) != 0) {
          code = r + 1;
          break;
        }
      }
    }
    for (auto& row : pat) {
      for (uint16_t& v : row) v = static_cast<uint16_t>(v + 1);
    }
  }

  for (int r = 0; r < 7; ++r) regs[r].Write(saved[r]);
  if (code != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d", code);
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, text);
  }
  FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
  ose::dbgprintf("FPGATest_BRAM\n");
  const HostBuf buf(m_host_p, kBramTestBytes);
  if (buf.Get() == nullptr) ExceptionThrow(EXC_PARAMETER, __LINE__, kFile, "No Enough Memory!");
  FillPattern(buf.Get(), kBramTestBytes);

  const int code = FPGATest_BRAM_Run(buf.Get());

  // Leave nothing of the test behind, whatever its outcome.
  const bool hasSecond = !IsStreaming() && m_FPGARev > 3;
  ZeroBoardMemory(m_FPGA_BRAM_p, (IsStreaming() ? kRampWordsHS : kRampWords) * 4);
  ZeroBoardMemory(m_FPGABase + SM_ADDR_OFS, kAddrRegWords * 4);
  if (hasSecond) ZeroBoardMemory(m_FPGA_BRAM2_p, kRampWords2 * 4);

  if (code != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
    ExceptionThrow(EXC_ASSERT, __LINE__, kFile, text);
  }
}

int NANDHardwareAPI::FPGATest_BRAM_Run(uint8_t* buf) {
  const bool streaming = IsStreaming();
  const bool hasSecond = !streaming && m_FPGARev > 3;
  const uint32_t words1 = streaming ? kRampWordsHS : kRampWords;
  std::vector<uint8_t> ramp(words1 > kRampWords2 ? words1 * 4 : kRampWords2 * 4);
  std::vector<uint8_t> scratch;

  // Ramp: word k = k x r (and k x (r + 1) in the second buffer), written and read back.
  for (uint32_t r = 0; r < kBramRampRounds; ++r) {
    for (uint32_t k = 0; k < words1; ++k) plat::StoreBe32(ramp.data() + 4 * k, k * r);
    if (!WriteReadBack(m_FPGA_BRAM_p, ramp.data(), words1 * 4, scratch)) return 2;
    if (hasSecond) {
      for (uint32_t k = 0; k < kRampWords2; ++k) plat::StoreBe32(ramp.data() + 4 * k, k * (r + 1));
      if (!WriteReadBack(m_FPGA_BRAM2_p, ramp.data(), kRampWords2 * 4, scratch)) return 2;
    }
  }

  // Copy: the pattern buffer into the block RAM, the address registers and the second buffer,
  // changed by the pseudo-random sequence after every round.
  BramTestRandom rnd;
  const uint32_t bytes1 = words1 * 4;
  for (uint32_t round = 0; round < kBramCopyRounds; ++round) {
    if (!WriteReadBack(m_FPGA_BRAM_p, buf, bytes1, scratch)) return streaming ? 3 : 50;
    if (!WriteReadBack(m_FPGABase + SM_ADDR_OFS, buf, kAddrRegWords * 4, scratch)) return 51;
    if (hasSecond && !WriteReadBack(m_FPGA_BRAM2_p, buf + bytes1, kRampWords2 * 4, scratch)) return 52;
    for (uint32_t i = 0; i < kBramTestBytes; i += 4)
      plat::StoreBe32(buf + i, plat::LoadBe32(buf + i) + rnd.Next());
  }
  return 0;
}
