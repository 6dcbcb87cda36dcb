// Helpers shared by the source files of the standard NAND algorithm.
#include "stdnand/StdNandInternal.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"

namespace stdnand_internal {

namespace {

constexpr uint8_t CMD_READ = 0x00;
constexpr uint8_t CMD_READ_CONFIRM = 0x30;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGA_TWO_CMD_READ = 0x11;        // the read is 0x00, address, 0x30
constexpr uint32_t FLAGA_READ_CONFIRM_AGAIN = 0x10;  // 0x30 once more after the return to data output
constexpr uint32_t FLAGC_FORCE_STD = 0x04;           // the standard path whatever the FPGA offers
constexpr uint32_t FLAGC_IRQ_OFF_READ = 0x40000000;  // external interrupts masked during a page read

// Loop turns after the read sequence.
constexpr uint32_t kReadPauseTurns = 10;

}  // namespace

uint8_t ActiveDuts() {
  return static_cast<uint8_t>(::ActiveDUTMaskGet() & kDutBits);
}

uint16_t SocketOf(uint32_t dut) {
  return static_cast<uint16_t>(BadBlockMgr::SocketNumChange(dut + 1));
}

std::string SocketList(uint16_t mask) {
  std::string list;
  for (int socket = 1; socket <= 4; ++socket) {
    if ((mask & (1u << (4 - socket))) != 0) list += std::to_string(socket) + ", ";
  }
  return list;
}

int PollCount(uint32_t timeout) {
  return timeout > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

void RaiseVia(FlashProgAPI* host, uint32_t code, uint16_t line, const char* file, const char* text) {
  if (host != nullptr) host->ExceptionRaise(code, line, file, text);
  LM_Phapi::NoHostThrow(code, line, file, text);
}

void RequireReady(const StdNand& a, const char* file) {
  if (a.m_bb_mgr_p == nullptr || a.m_nand_hw_p == nullptr || a.m_bSchemeReady == 0) {
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, file, "Initialization failed");
  }
}

void EvtLogf(FlashProgAPI* host, const char* format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  host->EvtLogPost(line);
}

bool ForcedStandard(const StdNand& a) {
  return (a.m_DevParmsCopy.flags_c & FLAGC_FORCE_STD) != 0 || !a.m_nand_hw_p->SpeedUpInstalled();
}

uint8_t InvalidBlockDuts(const StdNand& a, const uint32_t* phys) {
  uint8_t bad = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (phys[i] == kNoBlock || phys[i] >= a.m_DevBlocks) bad = static_cast<uint8_t>(bad | (1u << i));
  }
  return bad;
}

uint8_t InvalidActiveDuts(const StdNand& a, const uint32_t* phys, uint32_t blk, const char* who) {
  const uint8_t invalid = static_cast<uint8_t>(InvalidBlockDuts(a, phys) & ActiveDuts());
  if (invalid != 0) {
    ose::dbgprintf("StdNand::%s(): no physical block for log_blk %d on DUT mask 0x%X\n", who,
                   static_cast<int>(blk), static_cast<unsigned>(invalid));
  }
  return invalid;
}

uint8_t BadBlockDuts(StdNand& a, uint32_t blk) {
  uint8_t bad = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (a.IsBlockBad(i, blk)) bad = static_cast<uint8_t>(bad | (1u << i));
  }
  return bad;
}

void DieBlockRange(const StdNand& a, uint32_t die, uint32_t& first, uint32_t& last) {
  first = a.m_DieInfo_p != nullptr ? a.m_DieInfo_p[die].first_block : 0;
  last = std::min(a.m_DieInfo_p != nullptr ? a.m_DieInfo_p[die].last_block : UINT32_MAX, a.m_DevBlocks - 1);
}

uint32_t ReadPageSequence(StdNand& a, uint32_t blk, uint32_t* phys, uint32_t page) {
  const uint32_t flags = a.m_DevParmsCopy.flags_a;
  if ((flags & FLAGA_TWO_CMD_READ) == 0) {
    // The one-command read: command, address, ready wait, data output.
    return a.BlkAddSet(CMD_READ, true, blk, phys, page, a.m_read_timeout, false) != 0 ? 1 : 0;
  }
  // The address call only sends the command and the address: the ready wait belongs after 0x30.
  if (a.BlkAddSet(CMD_READ, false, blk, phys, page, a.m_read_timeout, false) != 0) return 1;
  a.CommandWrite(CMD_READ_CONFIRM);
  if (a.BusyWait(PollCount(a.m_read_timeout), StdNand::READ, StdNand::DeviceAddrCompute(blk, page)) != 0)
    return 1;
  a.CommandWrite(CMD_READ);
  if ((flags & FLAGA_READ_CONFIRM_AGAIN) != 0) a.CommandWrite(CMD_READ_CONFIRM);
  plat::Pause(kReadPauseTurns);
  return 0;
}

uint32_t ReadPage(StdNand& a, uint32_t blk, uint32_t* phys, uint32_t page) {
  if ((a.m_DevParmsCopy.flags_c & FLAGC_IRQ_OFF_READ) != 0) {
    [[maybe_unused]] const plat::IrqGuard irqOff;
    return ReadPageSequence(a, blk, phys, page);
  }
  return ReadPageSequence(a, blk, phys, page);
}

// ---- Guards ----

DutRestriction::~DutRestriction() {
  try {
    Restore();
  } catch (...) {
    // Nothing more can be done while an error is on its way to the host.
  }
}

bool DutRestriction::Keep(uint8_t keep) {
  if (!m_set) {
    m_restore = ActiveDuts();
    m_set = true;
  }
  return m_alg.SetDutsState(keep);
}

void DutRestriction::Restore() {
  if (!m_set) return;
  m_set = false;
  m_alg.SetDutsState(m_restore);
}

DutsAside::~DutsAside() {
  // Each DUT is given back on its own: one refusal leaves the others as they were before.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((m_Aside & bit) == 0) continue;
    m_Aside = static_cast<uint8_t>(m_Aside & ~bit);
    try {
      m_host_p->SocketStateSet(StdNand::SKT_STATE_ACTIVE, SocketOf(i));
    } catch (...) {
      // Nothing more can be done while an error is on its way to the host.
    }
  }
}

void DutsAside::Add(uint8_t duts) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((duts & bit) == 0 || (m_Aside & bit) != 0) continue;
    if (m_host_p->SocketStateGet(SocketOf(i)) != StdNand::SKT_STATE_ACTIVE) continue;
    m_host_p->SocketStateSet(StdNand::SKT_STATE_DISABLED, SocketOf(i));
    m_Aside = static_cast<uint8_t>(m_Aside | bit);
    m_bTaken = true;
  }
}

void DutsAside::Restore() {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((m_Aside & bit) == 0) continue;
    m_Aside = static_cast<uint8_t>(m_Aside & ~bit);
    m_host_p->SocketStateSet(StdNand::SKT_STATE_ACTIVE, SocketOf(i));
  }
}

OnlyDut::~OnlyDut() {
  try {
    m_alg.EnableDutsExcept(m_dut, m_was);
  } catch (...) {
    // Nothing more can be done while an error is on its way to the host.
  }
}

SwitchMaskReset::~SwitchMaskReset() {
  try {
    m_hw_p->SM_ResetSwitchMask();
  } catch (...) {
    // Nothing more can be done while an error is on its way to the host.
  }
}

HostBuffer::~HostBuffer() {
  if (m_buf_p == nullptr) return;
  try {
    m_host_p->MemBufFree(m_buf_p);
  } catch (...) {
    // Nothing more can be done while an error is on its way to the host.
  }
}

uint8_t* HostBuffer::Take(FlashProgAPI* host, uint32_t bytes) {
  m_host_p = host;
  m_buf_p = host->MemBufGet(bytes);
  return Get();
}

}  // namespace stdnand_internal
