// Bad-block marking: the scheme's mark page written into the blocks it asked at power-up to be
// marked bad, the zero fill of the first pages of every bad block, the fixed mark page of the
// large-page marking scheme, and a re-scan that reports the bad blocks to the scheme again. Each
// writes a block only into the DUTs in which that block is bad.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Mark";

constexpr uint8_t CMD_ERASE = 0x60;
constexpr uint8_t CMD_ERASE_CONFIRM = 0xD0;
constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;

constexpr uint32_t kConfirmPauseTurns = 10;
constexpr uint32_t kEraseConfirmPauseTurns = 100;

// The zero fill covers the first two pages of a bad block.
constexpr uint32_t kFillPages = 2;

// The fixed mark page: only for 2,048 main words per page; byte 5 of each of the first four
// 16-byte chunks of the spare area is 0x00.
constexpr uint32_t kMarkPageMainWords = 2048;
constexpr uint32_t kMarkChunkBytes = 16;
constexpr uint32_t kMarkByteInChunk = 5;
constexpr uint32_t kMarkChunks = 4;

}  // namespace

void StdNand::WriteNewBadBlocks() {
  if (m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  ose::dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
  if (ResetDevice() != 0)
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ResetDie");

  // The scheme's page count is limited to the block: a larger one would reach the next block.
  const uint32_t pages =
      m_NewBadFlags <= 0 ? 0 : std::min(static_cast<uint32_t>(m_NewBadFlags), m_PagesPerBlk);
  const uint32_t timeout = m_DevParms_p->prog_timeout;
  const uint32_t dies = DieCountGet();
  uint8_t* data = m_PageBuf_p;

  for (uint32_t i = 0; i < 4 && data != nullptr; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((ActiveDuts() & bit) == 0 || m_NewBadList_p[i] == nullptr) continue;
    for (int k = 0; k < m_NewBadCnt_p[i]; ++k) {
      const uint32_t blk = m_NewBadList_p[i][k];
      // A block outside the device is never addressed; one marked already keeps its mark.
      if (blk >= m_DevBlocks) continue;
      if (m_BadBlockSnapshot_p != nullptr && (m_BadBlockSnapshot_p[blk] & bit) != 0) continue;
      ose::dbgprintf("DUT%d-%d, ", static_cast<int>(i + 1), static_cast<int>(blk));

      // A physical block: the die lookup only, never the scheme.
      uint32_t dieblk[4] = {};
      uint32_t die[4] = {};
      BlockNumTranslate(blk, nullptr, dieblk, die);
      ForEachBlockDie(*this, dies, die, [&] {
        for (uint32_t l = 0; l < pages; ++l) {
          CeSet(PIN_LEVEL_HIGH);
          {
            OnlyDut only(*this, i);
            CeSet(PIN_LEVEL_LOW);
            if (BlkAddSet(CMD_PROGRAM, false, blk, dieblk, l, timeout, false) == 0) {
              PageProgramGang(data, m_PageWords);
              CommandWrite(CMD_PROGRAM_CONFIRM);
              plat::Pause(kConfirmPauseTurns);
              // A mark that could not be written leaves the block as it is: nothing to report.
              BusyWait(PollCount(timeout), PROGRAM, DeviceAddrCompute(blk, l), false);
            }
            CeSet(PIN_LEVEL_HIGH);
          }
          CeSet(PIN_LEVEL_LOW);
        }
        return 0u;
      });
      if (dies > 1) SwitchToDie(0, nullptr);
    }
  }
  ose::dbgprintf("\n");
  if (ResetDevice() != 0)
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ResetDie");
}

void StdNand::FillBadBlock() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr ||
      m_PrimaryBadBlockInfo_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  // The whole page is zero: the spare area too, so that the block still reads as bad when the
  // scheme has it erased first.
  HostBuffer zero(host, m_PageBytes);
  if (zero.Get() == nullptr) LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
  std::memset(zero.Get(), 0x00, m_PageBytes);

  const bool eraseFirst = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
  const uint32_t eraseTimeout = m_DevParms_p->erase_timeout;
  const uint32_t pages = std::min(kFillPages, m_PagesPerBlk);
  const uint32_t dies = DieCountGet();
  bool stopped = false;
  for (uint32_t d = 0; d < dies && !stopped; ++d) {
    SwitchToDie(d, nullptr);
    uint32_t first = 0;
    uint32_t last = 0;
    DieBlockRange(*this, d, first, last);
    for (uint32_t blk = first; blk <= last && !stopped; ++blk) {
      if (m_PrimaryBadBlockInfo_p[blk] == 0) continue;
      const uint8_t bad = static_cast<uint8_t>(BadBlockDuts(*this, blk) & ActiveDuts());
      if (bad == 0) continue;

      // A physical block: the die lookup only, never the scheme.
      uint32_t dieblk[4] = {};
      BlockNumTranslate(blk, nullptr, dieblk, nullptr);
      if (eraseFirst) {
        // Only where the block is bad; the erase is not checked, but it must end before the fill.
        DutsAside good(host);
        good.Add(static_cast<uint8_t>(ActiveDuts() & ~bad));
        CePulse();
        if (BlkAddSet(CMD_ERASE, false, blk, dieblk, 0, eraseTimeout, true) == 0) {
          CommandWrite(CMD_ERASE_CONFIRM);
          plat::Pause(kEraseConfirmPauseTurns);
          BusyWait(PollCount(eraseTimeout), ERASE, DeviceAddrCompute(blk, 0), false);
        }
      }
      for (uint32_t j = 0; j < 4 && !stopped; ++j) {
        if ((bad & (1u << j)) == 0) continue;
        for (uint32_t page = 0; page < pages && !stopped; ++page) {
          stopped = PageProgramDut(j, blk, dieblk, page, zero.Get(), m_PageWords) == ALG_RES_STOPPED;
          CeSet(PIN_LEVEL_HIGH);
          CeSet(PIN_LEVEL_LOW);
        }
      }
    }
  }
  SwitchToDie(0, nullptr);
}

void StdNand::MarkBadBlock() {
  if (m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr || m_PrimaryBadBlockInfo_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  if (m_MainWords != kMarkPageMainWords)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile,
                             "MarkBadBlock() can only run with large page device!");
  FlashProgAPI* host = m_FlashProgAPI_p;
  {
    HostBuffer mark(host, m_PageBytes);
    if (mark.Get() == nullptr) LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
    std::memset(mark.Get(), 0xFF, m_PageBytes);
    const uint32_t mainBytes = m_PageBytes - m_SpareWords * (m_DataWidth / 8u);
    for (uint32_t c = 0; c < kMarkChunks; ++c) {
      const uint32_t at = mainBytes + c * kMarkChunkBytes + kMarkByteInChunk;
      if (at < m_PageBytes) mark.Get()[at] = 0x00;
    }

    const uint32_t dies = DieCountGet();
    bool stopped = false;
    for (uint32_t d = 0; d < dies && !stopped; ++d) {
      SwitchToDie(d, nullptr);
      uint32_t first = 0;
      uint32_t last = 0;
      DieBlockRange(*this, d, first, last);
      for (uint32_t blk = first; blk <= last && !stopped; ++blk) {
        if (m_PrimaryBadBlockInfo_p[blk] == 0) continue;
        // A physical block: the die lookup only, never the scheme.
        uint32_t dieblk[4] = {};
        BlockNumTranslate(blk, nullptr, dieblk, nullptr);
        for (uint32_t j = 0; j < 4 && !stopped; ++j) {
          if (!IsBlockBad(j, blk) || (ActiveDuts() & (1u << j)) == 0) continue;
          for (uint32_t page = 0; page < m_PagesPerBlk && !stopped; ++page) {
            stopped = PageProgramDut(j, blk, dieblk, page, mark.Get(), m_PageWords) == ALG_RES_STOPPED;
            CeSet(PIN_LEVEL_LOW);
          }
        }
      }
    }
    SwitchToDie(0, nullptr);
  }
  ResetDevice();
  CeSet(PIN_LEVEL_LOW);
}

void StdNand::SetBadBlockMarks() {
  if (m_bb_mgr_p == nullptr || m_nand_hw_p == nullptr || m_FlashProgAPI_p == nullptr)
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  BadBlockMgr* scheme = m_bb_mgr_p;
  {
    HostBuffer info(host, m_DevBlocks);
    if (info.Get() == nullptr) LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
    std::memset(info.Get(), 1, m_DevBlocks);
    scheme->NewDevicesNotify();
    // A scan that did not finish must not be reported: its unread entries would read as bad.
    if (BadBlockMemUpdate(info.Get()) != 0)
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling BadBlockMemUpdate");
    for (uint32_t blk = 0; blk < m_DevBlocks; ++blk) {
      const uint8_t entry = info.Get()[blk];
      if (entry == 0) continue;
      if (scheme->ReportBadBlock(entry, blk) != 0)
        LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ReportBadBlock");
    }
    scheme->PostBadBlockInfo();
    if (scheme->BadBlocksReadNotify())
      LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile,
                               "unexpected number or position of bad blocks see eventlog");
    CeSet(PIN_LEVEL_LOW);
  }
  if (ResetDevice() != 0)
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "Unknown error calling ResetDie");
}
