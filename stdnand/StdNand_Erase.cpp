// Erase and blank check: the full-device erase over every physical block of every die, the erase
// of the blocks the scheme maps the image to, one block's erase with its status poll, and the blank
// check of the selected blocks on the standard path (word by word through the gang compare) and
// on the state-machine path (page by page against an erased page in block RAM).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Erase";

constexpr uint8_t CMD_ERASE = 0x60;
constexpr uint8_t CMD_ERASE_CONFIRM = 0xD0;
constexpr uint8_t CMD_STATUS = 0x70;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGB_RESET_ONCE = 0x08;        // no die reset after each erase: one reset at the end
constexpr uint32_t FLAGC_STATUS_EACH_POLL = 0x02;  // the status command before every poll

// Status bits the erase checks: 0 fail, 6 ready (the device's ready bit), 7 not write-protected.
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint16_t kStatusFail = 0x01;

constexpr uint32_t kConfirmPauseTurns = 10;
constexpr uint32_t kErasePollPauseTurns = 100;

constexpr uint16_t kErased = 0xFFFF;

// Extra bytes behind the erased page the state machine compares against.
constexpr uint32_t kErasedPageSlack = 10;

// The pages of one block checked word by word on the current die. 0, or 3 when no socket is left.
uint32_t BlankCheckBlockStd(StdNand& a, FlashProgAPI* host, uint32_t blk, uint32_t* dieblk) {
  for (uint32_t page = 0; page < a.m_PagesPerBlk; ++page) {
    if (ReadPageSequence(a, blk, dieblk, page) != 0) return StdNand::ALG_RES_BLANK_FAIL;
    // The busy waits of the read sequence use the compare registers: set them for the data now.
    a.CompareMaskSet(a.m_DataCompMask);
    a.CompareValueSet(kErased);
    for (uint32_t word = 0; word < a.m_PageWords; ++word) {
      const uint16_t mask = a.GangRead();
      if (mask == 0) continue;
      // The report keeps the address word of the page; the word goes into the event log.
      if ((mask & ActiveDuts()) != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "BlankCheck fail, blk %d, page %d, word %d\n", static_cast<int>(blk),
                      static_cast<int>(page), static_cast<int>(word));
        host->EvtLogPost(line);
      }
      if (a.MisCompare(StdNand::BLANK_CHECK, static_cast<uint8_t>(mask & 0xFF),
                       StdNand::DeviceAddrCompute(blk, page), kErased) == 0)
        return StdNand::ALG_RES_BLANK_FAIL;
    }
  }
  return StdNand::ALG_RES_PASS;
}

// The first `pages` pages of one block compared by the state machine against the erased page in
// the first block-RAM buffer, on the current die. 0, or 3 when no socket is left.
uint32_t BlankCheckBlockSM(StdNand& a, uint32_t blk, uint32_t* dieblk, uint32_t pages) {
  NANDHardwareAPI* hw = a.m_nand_hw_p;
  for (uint32_t page = 0; page < pages; ++page) {
    uint32_t addr[5] = {};
    a.GenerateDevAddr(dieblk, page, addr);
    hw->SM_SetNandAddr(addr, false);
    hw->SM_DataCompareBuff8(a.m_PageWords, false, true);
    const uint8_t r = hw->SM_VerData_GetResult();
    if (r == 0) continue;
    ose::dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    if (a.MisCompare(StdNand::BLANK_CHECK, r, StdNand::DeviceAddrCompute(blk, page), kErased) == 0)
      return StdNand::ALG_RES_BLANK_FAIL;
  }
  return StdNand::ALG_RES_PASS;
}

enum class BLANK_PATH_E { STANDARD, STATE_MACHINE };

// The blocks both blank-check paths check: every logical block the host selects for programming,
// in the DUTs the scheme leaves in (when it disturbs the blank check) and whose physical block
// lies in the device. 0, 1 (stopped) or 3.
uint32_t BlankCheckBlocks(StdNand& a, FlashProgAPI* host, BLANK_PATH_E path, uint32_t pages) {
  BadBlockMgr* scheme = a.m_bb_mgr_p;
  const uint32_t blocks = scheme->NumBlocksProgGet();
  const bool disturbed = scheme->BBMDisturbBlankCheck();

  // The pseudo window over one page (at least) at the page stride the scheme reads images with.
  const uint32_t stride = SchemePageStride(a);
  const uint32_t windowBytes = std::max({2 * a.m_MainWords, stride, a.m_PageBytes});
  HostBuffer window;
  if (disturbed) {
    if (windowBytes != 0) window.Take(host, windowBytes);
    if (window.Get() == nullptr)
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
    std::memset(window.Get(), 0xFF, windowBytes);
  }

  const uint32_t dies = a.DieCountGet();
  for (uint32_t blk = 0; blk < blocks; ++blk) {
    if (!host->SectorSelGet(StdNand::SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + a.m_SectorBase))) continue;
    if (host->SysEvtPoll() != 0) return StdNand::ALG_RES_STOPPED;

    uint8_t keep = 0xFF;
    if (disturbed) {
      ImagePageInfo info = PseudoWindowAt(a, window.Get(), windowBytes, blk, 1, stride);
      StdNand::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* data[4] = {};
      scheme->PageDataGet(blk, 0, mode, data, info);
      keep = a.CheckDutlife(mode, data);
      if (keep == 0) continue;
    }

    BlockPlace at(a, blk, blk);

    DutsAside aside(host);
    if (keep != kAllDuts) aside.Add(static_cast<uint8_t>(~keep & kDutBits));
    aside.Add(InvalidBlockDuts(a, at.phys));
    if (ActiveDuts() == 0) continue;

    const uint32_t r = ForEachBlockDie(a, dies, at.dieOf, [&] {
      if (path != BLANK_PATH_E::STANDARD) return BlankCheckBlockSM(a, blk, at.dieBlocks, pages);
      a.CeSet(PIN_LEVEL_LOW);
      return BlankCheckBlockStd(a, host, blk, at.dieBlocks);
    });
    if (dies > 1) a.SwitchToDie(0, nullptr);
    aside.Restore();
    // While DUTs were out for this block, "no socket left" only spoke of the others.
    if (r != StdNand::ALG_RES_PASS && (!aside.Taken() || ActiveDuts() == 0)) return r;
  }
  return StdNand::ALG_RES_PASS;
}

}  // namespace

// ---- Erase ----

uint32_t StdNand::EraseFullDevice() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  ose::dbgprintf("StdNand::EraseFullDevice()\n");
  const uint32_t imageBlocks = m_bb_mgr_p->NumBlocksProgGet();
  CeSet(PIN_LEVEL_HIGH);

  uint32_t result = ALG_RES_PASS;
  const uint32_t dies = DieCountGet();
  for (uint32_t d = 0; d < dies && result == ALG_RES_PASS; ++d) {
    SwitchToDie(d, nullptr);
    uint32_t first = 0;
    uint32_t last = 0;
    DieBlockRange(*this, d, first, last);
    for (uint32_t b = first; b <= last && result == ALG_RES_PASS; ++b) {
      const bool selected =
          b >= imageBlocks || host->SectorSelGet(SECT_SEL_ERASE, static_cast<uint32_t>(b + m_SectorBase));
      if (!selected) continue;
      if (host->SysEvtPoll() != 0) {
        result = ALG_RES_STOPPED;
        break;
      }

      // A block listed bad for a DUT is never erased there: the erase would wipe its factory mark.
      // That DUT sits this block out, and its erase cannot fail it.
      DutsAside aside(host);
      aside.Add(BadBlockDuts(*this, b));
      if (ActiveDuts() == 0) continue;

      // A physical block: the die lookup only, never the scheme.
      uint32_t dieblk[4] = {};
      uint32_t blocks[4] = {b, b, b, b};
      BlockNumTranslate(b, nullptr, dieblk, nullptr);
      const uint32_t r = EraseBlock(b, dieblk, blocks);
      aside.Restore();
      // While DUTs were out for this block, "no socket left" only spoke of the others.
      if (r != ALG_RES_PASS && (!aside.Taken() || ActiveDuts() == 0)) result = ALG_RES_ERASE_FAIL;
    }
  }
  if ((m_DevParms_p->flags_b & FLAGB_RESET_ONCE) != 0 && ResetDevice() != 0 && result == ALG_RES_PASS)
    result = ALG_RES_ERASE_FAIL;
  SwitchToDie(0, nullptr);
  return result;
}

uint32_t StdNand::EraseUsingBBM() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  ose::dbgprintf("StdNand::EraseUsingBBM()\n");
  CeSet(PIN_LEVEL_LOW);

  uint32_t result = ALG_RES_PASS;
  const uint32_t blocks = m_bb_mgr_p->NumBlocksProgGet();
  const uint32_t dies = DieCountGet();
  for (uint32_t blk = 0; blk < blocks && result == ALG_RES_PASS; ++blk) {
    if (!host->SectorSelGet(SECT_SEL_ERASE, static_cast<uint32_t>(blk + m_SectorBase))) continue;
    if (host->SysEvtPoll() != 0) {
      result = ALG_RES_STOPPED;
      break;
    }
    BlockPlace at(*this, blk, blk);

    // A DUT whose block the scheme leaves unmapped, or places outside the device, is not erased.
    DutsAside aside(host);
    aside.Add(InvalidBlockDuts(*this, at.phys));
    if (ActiveDuts() == 0) continue;

    const uint32_t r =
        ForEachBlockDie(*this, dies, at.dieOf, [&] { return EraseBlock(blk, at.dieBlocks, at.phys); });
    if (dies > 1) SwitchToDie(0, nullptr);
    aside.Restore();
    if (r != ALG_RES_PASS && (!aside.Taken() || ActiveDuts() == 0)) result = ALG_RES_ERASE_FAIL;
  }
  if ((m_DevParms_p->flags_b & FLAGB_RESET_ONCE) != 0 && ResetDevice() != 0 && result == ALG_RES_PASS)
    result = ALG_RES_ERASE_FAIL;
  return result;
}

// phys: the per-DUT die blocks to erase; the physical blocks (last argument) are not needed here.
uint32_t StdNand::EraseBlock(uint32_t logBlk, uint32_t* phys, uint32_t* /*blocks*/) {
  const DEVPARMS& dev = *m_DevParms_p;
  CePulse();
  if (BlkAddSet(CMD_ERASE, false, logBlk, phys, 0, dev.erase_timeout, true) != 0) return ALG_RES_ERASE_FAIL;
  CommandWrite(CMD_ERASE_CONFIRM);
  plat::Pause(kConfirmPauseTurns);
  CommandWrite(CMD_STATUS);

  const uint16_t expect = static_cast<uint16_t>(m_ReadyBitMask | kStatusNotProtected);
  CompareValueSet(expect);
  CompareMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | kStatusNotProtected | kStatusFail)));
  const bool statusEachPoll = (dev.flags_c & FLAGC_STATUS_EACH_POLL) != 0;
  const int polls = PollCount(dev.erase_timeout);
  uint16_t mask = 0;
  if (!statusEachPoll) {
    mask = GangPoll(kErasePollPauseTurns, polls);
  } else {
    for (int n = 0; n < polls; ++n) {
      if (n > 0) {
        plat::Pause(kErasePollPauseTurns);
        CommandWrite(CMD_STATUS);
      }
      mask = GangRead();
      if (mask == 0) break;
    }
  }
  if (mask != 0) {
    ose::dbgprintf(
        "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
        "DUT4=#%d\n",
        static_cast<int>(logBlk), static_cast<int>(phys[0]), static_cast<int>(phys[1]),
        static_cast<int>(phys[2]), static_cast<int>(phys[3]));
    if (MisCompare(ERASE, static_cast<uint8_t>(mask & 0xFF), DeviceAddrCompute(logBlk, 0), expect) == 0)
      return ALG_RES_ERASE_FAIL;
  }
  if ((dev.flags_b & FLAGB_RESET_ONCE) == 0 && ResetDie() != 0) return ALG_RES_ERASE_FAIL;
  return ALG_RES_PASS;
}

// ---- Blank check ----

uint32_t StdNand::BlankCheck() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  SwitchToDie(0, nullptr);
  uint32_t result = ForcedStandard(*this) ? BlankCheck_Std() : BlankCheck_SM();
  if (result != ALG_RES_PASS) return result;
  if (m_OtpInfo_p != nullptr) {
    result = BlankCheckOTP();
    if (result != ALG_RES_PASS) return result;
  }
  return ResetDevice() != 0 ? ALG_RES_BLANK_FAIL : ALG_RES_PASS;
}

uint32_t StdNand::BlankCheck_Std() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  ose::dbgprintf("StdNand::BlankCheck_Std()\n");
  SwitchToDie(0, nullptr);
  CeSet(PIN_LEVEL_LOW);
  uint32_t result = BlankCheckBlocks(*this, m_FlashProgAPI_p, BLANK_PATH_E::STANDARD, m_PagesPerBlk);
  if (ResetDevice() != 0 && result == ALG_RES_PASS) result = ALG_RES_BLANK_FAIL;
  return result;
}

uint32_t StdNand::BlankCheck_SM() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  NANDHardwareAPI* hw = m_nand_hw_p;
  ose::dbgprintf("StdNand::BlankCheck_SM()\n");

  // "Verify Level" samples the first pages of each block; at least one page is always checked.
  const uint32_t step = m_VerifyStep != 0 ? m_VerifyStep : 1;
  const uint32_t pages = std::max(1u, m_PagesPerBlk / step);
  if (pages < m_PagesPerBlk)
    ose::dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n",
                   static_cast<int>(pages));

  if (ResetDevice() != 0) return ALG_RES_BLANK_FAIL;
  if (host->SysEvtPoll() != 0) return ALG_RES_STOPPED;

  auto prepare = [this, hw]() {
    CeSet(PIN_LEVEL_LOW);
    hw->SM_Clear();
    hw->SM_SetSwitchMask(2, 1);
    CompareMaskSet(m_DataCompMask);
  };
  SwitchMaskReset maskReset(hw);
  prepare();
  {
    // The erased page the state machine compares every page with.
    const uint32_t bytes = m_PageBytes + kErasedPageSlack;
    HostBuffer erased(host, bytes);
    if (erased.Get() == nullptr)
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
    std::memset(erased.Get(), 0xFF, bytes);
    hw->CopyData2BRAM(erased.Get(), false, m_PageBytes);
  }
  prepare();

  uint32_t result = BlankCheckBlocks(*this, host, BLANK_PATH_E::STATE_MACHINE, pages);
  hw->SM_ResetSwitchMask();
  if (ResetDevice() != 0 && result == ALG_RES_PASS) result = ALG_RES_BLANK_FAIL;
  return result;
}
