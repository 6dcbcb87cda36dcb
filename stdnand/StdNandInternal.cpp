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
#include "platform/bus/Reg.h"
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

// Main words of a page from which a device has large pages.
constexpr uint32_t kLargePageMainWords = 1024;

// The bad-block mark descriptor the image's marks are checked with, or none.
const uint16_t* ImageMarkPattern(StdNand& a) {
  if (a.m_bb_mgr_p->HasSpecialBBmark()) return a.m_bb_mgr_p->GetSpecialBBmark();
  if (a.m_DataWidth == 16 && a.m_MainWords < kLargePageMainWords) return default_BBmark_16bitsmallpage;
  return nullptr;
}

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

uint32_t CurrentOp(FlashProgAPI* host) {
  const uint32_t* op = host->CurrentOpGet();
  return op != nullptr ? *op : 0;
}

uint16_t CompareValueGet(FlashProgAPI* host) {
  return plat::Reg16(host->CompareValueAddrGet()).Read();
}

bool PreProgrammed(StdNand& a, uint32_t blk) {
  if (a.m_PreProgFlags_p == nullptr) return false;
  const uint32_t n = a.m_bb_mgr_p->GetNumBlocksPreProg();
  if (static_cast<int32_t>(n) <= 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (a.m_PreProgFlags_p[i] == 0) continue;
    uint32_t phys[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
    if (a.m_bb_mgr_p->GetPreProgBlock(i, phys) == blk) return true;
  }
  return false;
}

void CheckPageMark(StdNand& a, uint32_t words, uint8_t* data[4], StdNand::DATA_MODE_E mode, uint32_t blk,
                   uint32_t page) {
  if (a.m_bCheckBBMarkInDataFile == 0 || a.m_bProgrammedThisCall != 0) return;
  const int pages = a.GetBBMarkPages(static_cast<int>(blk));
  for (int j = 0; j < pages; ++j) {
    if (static_cast<uint32_t>(a.GetRealBBMarkPage(static_cast<int>(blk), j)) != page) continue;
    a.CheckImageBadBlkmark(words, data, mode, blk, page, ImageMarkPattern(a));
    return;
  }
}

void SetBlockAllowances(StdNand& a, uint32_t blk) {
  const uint32_t scheme =
      static_cast<uint32_t>(a.m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(blk)));
  a.m_PageErrAllowed = a.m_ErrBitsAllowedCfg < scheme ? a.m_ErrBitsAllowedCfg : scheme;
  a.m_ErrBitsAllowed = a.m_PageErrAllowed;
  const uint32_t block =
      static_cast<uint32_t>(a.m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(blk)));
  for (uint32_t& left : a.m_BlockErrAllowed) left = block;
}

uint32_t CompareWords(StdNand& a, uint32_t blk, uint32_t words) {
  if (a.QueryExpOnChipECCState(blk) == 0) return words;
  return words < a.m_MainWords ? words : a.m_MainWords;
}

uint32_t VerifyPagesPerBlock(const StdNand& a) {
  const uint32_t step = a.m_VerifyStep != 0 ? a.m_VerifyStep : 1;
  uint32_t pages = a.m_PagesPerBlk / step;
  if (pages == 0 && a.m_PagesPerBlk != 0) pages = 1;
  return pages;
}

uint32_t CollectPageCompare(StdNand& a, FlashProgAPI* host, uint32_t blk, uint32_t page) {
  const uint8_t r = a.m_nand_hw_p->SM_VerData_GetResult();
  if (r == 0) return 0;
  const uint16_t m = a.ProcessVerifyBitFail(blk, page, r, nullptr);
  if (m == 0) return 0;
  ose::dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
  if (a.MisCompare(StdNand::VERIFY, static_cast<uint8_t>(m & 0xFF), StdNand::DeviceAddrCompute(blk, page),
                   CompareValueGet(host)) == 0)
    return StdNand::ALG_RES_VERIFY_FAIL;
  return 0;
}

BLOCK_DUTS_E KeepValidProgramDuts(StdNand& a, DutRestriction& blockDuts, uint32_t* phys, uint32_t blk,
                                  const char* who) {
  const uint8_t invalid = InvalidActiveDuts(a, phys, blk, who);
  if (invalid == 0) return BLOCK_DUTS_E::GO_ON;
  if (a.GetProgResult(blk, phys, 0) != 0) return BLOCK_DUTS_E::FAILED;
  return blockDuts.Keep(static_cast<uint8_t>(kAllDuts & ~invalid)) ? BLOCK_DUTS_E::GO_ON
                                                                   : BLOCK_DUTS_E::NONE_LEFT;
}

bool KeepValidDuts(StdNand& a, DutRestriction& blockDuts, const uint32_t* phys, uint32_t blk,
                   const char* who) {
  const uint8_t invalid = InvalidActiveDuts(a, phys, blk, who);
  if (invalid == 0) return true;
  return blockDuts.Keep(static_cast<uint8_t>(kAllDuts & ~invalid));
}

uint32_t SchemePageStride(const StdNand& a) {
  return a.m_bb_mgr_p != nullptr && a.m_bb_mgr_p->m_page_sz_bytes != 0 ? a.m_bb_mgr_p->m_page_sz_bytes
                                                                       : a.m_PageBytes;
}

ImagePageInfo PseudoWindowAt(const StdNand& a, uint8_t* buffer, uint32_t bytes, uint32_t block,
                             uint32_t count, uint32_t stride) {
  ImagePageInfo w{};
  const uint64_t offset = static_cast<uint64_t>(block) * a.m_PagesPerBlk * stride;
  w.beg_data_p = buffer;
  w.end_data_p = buffer + bytes - 1;
  w.img_offset = static_cast<uint32_t>(offset);
  w.beg_sector = block;
  w.num_sectors = count;
  w.flag_a = 0;
  w.flag_b = 1;
  w.flag_c = 1;
  w.flag_d = 1;
  w.flag_e = 0;
  w.img_offset_hi = static_cast<uint32_t>(offset >> 32);
  w.page_mode = 1;
  w.img_offset64 = offset;
  return w;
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
