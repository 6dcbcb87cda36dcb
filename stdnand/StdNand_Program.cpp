// Program: the first-program work after power-up, the standard path (the processor clocks every
// cycle) and the FPGA state-machine path (pages copied into block RAM, double-buffered), the
// collection of each page's program status, the pre-programmed blocks and the free-page analysis.
//
// The status of a page is collected when the next page begins (or by the final status check), so
// the processor prepares the next page while the devices program the last one. The page whose
// status is still outstanding is remembered with its device address, so that a failure is
// reported with the address of the page that failed, and its status is read the way the page was
// programmed (state machine or status command), whatever the FPGA could do.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Program";

constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;
constexpr uint8_t CMD_STATUS = 0x70;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGA_IRQ_OFF_X8 = 0x10;          // external interrupts masked during x8 transfers
constexpr uint32_t FLAGA_STATUS_EACH_PAGE = 0x1000;  // the status right after each page
constexpr uint32_t FLAGC_STATUS_EACH_POLL = 0x02;    // the status command before every poll

// Status bits compared besides the ready bit: bit 0 fail (must be 0), bit 7 not protected (1).
constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kStatusNotProtected = 0x80;

// Loop turns after a program confirm and between two status polls; the busy-poll delay is
// counted down ten turns per microsecond.
constexpr uint32_t kPauseTurns = 10;
constexpr uint32_t kTurnsPerUs = 10;

constexpr uint32_t kNoPending = 0xFFFFFFFFu;
constexpr uint16_t kNotAnalysed = 0xFFFF;  // a block's entry in the last-free-space table

// Compare value of the program status: ready, not protected, not failed.
uint16_t StatusExpected(const StdNand& a) {
  return static_cast<uint16_t>(a.m_ReadyBitMask | kStatusNotProtected);
}

// The status command and its polls, up to the program time-out: answers 0 when every active DUT
// is ready and passed, else the mask of the DUTs that are not (after the last poll).
uint16_t PollProgramStatus(StdNand& a) {
  a.CompareValueSet(StatusExpected(a));
  a.CompareMaskSet(static_cast<uint16_t>(~(a.m_ReadyBitMask | kStatusNotProtected | kStatusFail)));
  if (a.m_uSdelayBusyPoll != 0) plat::Pause(kTurnsPerUs * a.m_uSdelayBusyPoll);
  a.CommandWrite(CMD_STATUS);
  const bool statusEachPoll = (a.m_DevParmsCopy.flags_c & FLAGC_STATUS_EACH_POLL) != 0;
  const int polls = PollCount(a.m_DevParmsCopy.prog_timeout);
  uint16_t failing = 0;
  if (!statusEachPoll) {
    // The loop's turn also follows its last poll when that one still fails.
    failing = a.GangPoll(kPauseTurns, polls);
    if (failing != 0) plat::Pause(kPauseTurns);
    return failing;
  }
  for (int n = 0; n < polls; ++n) {
    failing = a.GangRead();
    if (failing == 0) return 0;
    a.CommandWrite(CMD_STATUS);
    plat::Pause(kPauseTurns);
  }
  return failing;
}

// The end of a Program call: the one-time work of the first program after power-up is done.
class FirstProgramDone {
 public:
  explicit FirstProgramDone(StdNand& a) : m_alg(a) {}
  ~FirstProgramDone() {
    m_alg.m_StateFlags = static_cast<uint8_t>(m_alg.m_StateFlags & ~1u);
    m_alg.m_bFirstOpAfterPowerUp = 0;
  }
  FirstProgramDone(const FirstProgramDone&) = delete;
  FirstProgramDone& operator=(const FirstProgramDone&) = delete;

 private:
  StdNand& m_alg;
};

uint16_t LastFreeGet(const StdNand& a, uint32_t blk) {
  return plat::LoadBe16(a.m_pBlockLastFreeSpaceBgnPage + 2 * static_cast<size_t>(blk));
}

void LastFreeSet(StdNand& a, uint32_t blk, uint16_t page) {
  plat::StoreBe16(a.m_pBlockLastFreeSpaceBgnPage + 2 * static_cast<size_t>(blk), page);
}

bool FreeBitGet(const StdNand& a, uint32_t blk, uint32_t page) {
  const uint64_t bit = static_cast<uint64_t>(blk) * a.m_PagesPerBlk + page;
  return (a.m_pPageFreeStatus[bit / 8] & (1u << (bit % 8))) != 0;
}

void FreeBitSet(StdNand& a, uint32_t blk, uint32_t page, bool free) {
  const uint64_t bit = static_cast<uint64_t>(blk) * a.m_PagesPerBlk + page;
  const uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
  uint8_t& b = a.m_pPageFreeStatus[bit / 8];
  b = static_cast<uint8_t>(free ? (b | m) : (b & ~m));
}

bool AnalysisAvailable(const StdNand& a, uint32_t blk) {
  return (a.m_bSkipFreePages != 0 || a.m_bSkipLastFreeSpace != 0) && a.m_pPageFreeStatus != nullptr &&
         a.m_pBlockLastFreeSpaceBgnPage != nullptr && blk < a.m_ImgBlocks;
}

bool AllErased(const uint8_t* data, uint32_t bytes) {
  for (uint32_t k = 0; k < bytes; ++k) {
    if (data[k] != 0xFF) return false;
  }
  return true;
}

}  // namespace

// ---- The operation ----

uint32_t StdNand::Program(ImagePageInfo& info) {
  RequireReady(*this, kSrcFile);
  SwitchToDie(0, nullptr);
  const bool first = (m_StateFlags & 1u) != 0;
  FirstProgramDone done(*this);

  if (first && m_BlocksToMarkResult == 0) WriteNewBadBlocks();
  if (ResetDevice() != 0) return ALG_RES_PROGRAM_FAIL;
  CeSet(PIN_LEVEL_LOW);

  if (first) {
    uint32_t fill = 0;
    m_FlashProgAPI_p->SFValueGet("Fill bad block with zero", &fill);
    if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
    if (fill == 1) FillBadBlock();
    if (m_BBHandlingType == 88) MarkBadBlock();
    const uint32_t pre = PreProgVeriBlocks();
    if (pre != 0) return pre;
  }

  uint32_t result;
  if (ForcedStandard(*this)) {
    result = Program_Std(info);
  } else if (IsSupported(ALG_SUPPORT_HS, nullptr) && info.page_mode == 4) {
    result = PV_HS(info, PROGRAM);
  } else {
    result = Program_SM(info);
  }

  if (result == 0 && m_OtpInfo_p != nullptr) result = ProgramOTP(info);
  if (result == 0 && ResetDevice() != 0) result = ALG_RES_PROGRAM_FAIL;
  // What was programmed is now waiting for its verify.
  if (result == 0) m_StateFlags = static_cast<uint8_t>(m_StateFlags | 2u);
  return result;
}

uint32_t StdNand::Program_Std(ImagePageInfo& info) {
  const uint64_t first = info.beg_sector;
  const uint64_t wanted = first + info.num_sectors;
  ose::dbgprintf("StdNand::Program() blk %d to %d\n", static_cast<int>(first), static_cast<int>(wanted - 1));
  const uint64_t end = wanted < m_bb_mgr_p->NumBlocksProgGet() ? wanted : m_bb_mgr_p->NumBlocksProgGet();

  uint32_t code = 0;
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) code = ALG_RES_PROGRAM_FAIL;
  CeSet(PIN_LEVEL_LOW);
  m_bProgrammedThisCall = 0;

  const uint32_t dies = DieCountGet();
  for (uint64_t b = first; b < end && code == 0; ++b) {
    const uint32_t blk = static_cast<uint32_t>(b);
    if (m_FlashProgAPI_p->SysEvtPoll() != 0) {
      code = ALG_RES_STOPPED;
      break;
    }
    if (!m_FlashProgAPI_p->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase)))
      continue;
    if (PreProgrammed(*this, blk)) continue;
    BlockPlace at(*this, blk);
    SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
    const uint32_t failed = ForEachBlockDie(*this, dies, at.dieOf, [&] {
      const uint32_t r = ProgramBlock_Std(info, blk, at.dieBlocks);
      // The next die's DUTs are others: what this die still owes is collected now.
      return r == 0 && dies > 1 ? GetProgResult(blk, at.dieBlocks, m_PagesPerBlk) : r;
    });
    if (failed != 0) code = ALG_RES_PROGRAM_FAIL;
  }

  if (code == 0) code = ProgStatusCheck();
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) code = ALG_RES_PROGRAM_FAIL;
  if (code == 0) m_bProgrammedThisCall = 1;
  return code;
}

uint32_t StdNand::Program_SM(ImagePageInfo& info) {
  const uint64_t first = info.beg_sector;
  const uint64_t wanted = first + info.num_sectors;
  const uint64_t end = wanted < m_bb_mgr_p->NumBlocksProgGet() ? wanted : m_bb_mgr_p->NumBlocksProgGet();
  ose::dbgprintf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end - 1));
  if (first >= end) return 0;

  uint32_t code = 0;
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) code = ALG_RES_PROGRAM_FAIL;
  CeSet(PIN_LEVEL_LOW);
  m_bProgrammedThisCall = 0;

  if (code == 0 && m_FlashProgAPI_p->SysEvtPoll() != 0) code = ALG_RES_STOPPED;
  m_nand_hw_p->SM_Clear();
  m_nand_hw_p->SM_SetInterleavedVerify(m_bVerifyAfterProg != 0);
  CompareMaskSet(m_DataCompMask);

  const uint32_t dies = DieCountGet();
  for (uint64_t b = first; b < end && code == 0; ++b) {
    const uint32_t blk = static_cast<uint32_t>(b);
    if (m_FlashProgAPI_p->SysEvtPoll() != 0) {
      code = ALG_RES_STOPPED;
      break;
    }
    if (!m_FlashProgAPI_p->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase)))
      continue;
    if (PreProgrammed(*this, blk)) continue;
    BlockPlace at(*this, blk);
    SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
    m_nand_hw_p->SM_ResetSwitchMask();
    if (ForEachBlockDie(*this, dies, at.dieOf, [&] { return ProgramBlock_SM(info, blk, at.dieBlocks); }) != 0)
      code = ALG_RES_PROGRAM_FAIL;
  }

  m_nand_hw_p->SM_ResetSwitchMask();
  if (code == 0) code = ProgStatusCheck();
  m_ProgPendingAddr = kNoPending;
  if (ResetDevice() != 0) code = ALG_RES_PROGRAM_FAIL;
  if (code == 0) m_bProgrammedThisCall = 1;
  return code;
}

// ---- One block ----

uint32_t StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys) {
  CheckBlockFreePages(info, logBlk);

  DutRestriction blockDuts(*this);
  const BLOCK_DUTS_E duts = KeepValidProgramDuts(*this, blockDuts, phys, logBlk, "ProgramBlock_Std");
  if (duts == BLOCK_DUTS_E::FAILED) return ALG_RES_PROGRAM_FAIL;
  if (duts == BLOCK_DUTS_E::NONE_LEFT) return 0;

  const uint32_t timeout = m_DevParms_p->prog_timeout;
  uint32_t result = 0;
  for (uint32_t page = 0; page < m_PagesPerBlk && result == 0; ++page) {
    if (SkipPageAsFree(logBlk, page)) continue;
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(logBlk, page);
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_bb_mgr_p->PageDataGet(logBlk, page, mode, data, info);
    const uint8_t live = CheckDutlife(mode, data);
    if (live == 0) continue;
    CheckPageMark(*this, words, data, mode, logBlk, page);

    // The previous page's status, before any socket is set aside for this one.
    result = GetProgResult(logBlk, phys, page);
    if (result != 0) break;

    DutRestriction pageDuts(*this);
    if (live != kAllDuts && !pageDuts.Keep(live)) continue;

    if (BlkAddSet(CMD_PROGRAM, false, logBlk, phys, page, timeout, false) != 0) return ALG_RES_ADDR_FAIL;
    if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
      PageProgramSet(data, words);
    } else {
      PageProgramGang(data[0], words);
    }
    CommandWrite(CMD_PROGRAM_CONFIRM);
    plat::Pause(kPauseTurns);
    m_ProgPendingAddr = DeviceAddrCompute(logBlk, page);
    m_bProgPendingSM = 0;

    if ((m_DevParms_p->flags_a & FLAGA_STATUS_EACH_PAGE) != 0) result = GetProgResult(logBlk, phys, page);
  }
  return result;
}

uint32_t StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys) {
  CheckBlockFreePages(info, logBlk);

  DutRestriction blockDuts(*this);
  const BLOCK_DUTS_E duts = KeepValidProgramDuts(*this, blockDuts, phys, logBlk, "ProgramBlock_SM");
  if (duts == BLOCK_DUTS_E::FAILED) return ALG_RES_PROGRAM_FAIL;
  if (duts == BLOCK_DUTS_E::NONE_LEFT) return 0;

  SwitchMaskReset switchBack(m_nand_hw_p);
  m_nand_hw_p->SM_SetSwitchMask(2, 1);
  bool second = false;
  const uint32_t timeout = m_DevParms_p->prog_timeout;
  const uint32_t bytesPerWord = m_DataWidth > 8 ? 2 : 1;
  uint32_t result = 0;
  for (uint32_t page = 0; page < m_PagesPerBlk && result == 0; ++page) {
    if (SkipPageAsFree(logBlk, page)) continue;
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(logBlk, page);
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_bb_mgr_p->PageDataGet(logBlk, page, mode, data, info);
    const uint8_t live = CheckDutlife(mode, data);
    if (live == 0) continue;
    CheckPageMark(*this, words, data, mode, logBlk, page);

    // This page goes into the buffer the state machine is not programming from.
    uint32_t addr[5] = {};
    GenerateDevAddr(phys, page, addr);
    m_nand_hw_p->SM_SetNandAddr(addr, second);
    const bool common = mode != BadBlockMgr::DATA_MODE_PER_DUT;
    if (common) m_nand_hw_p->CopyData2BRAM(data[0], second, words * bytesPerWord);

    result = GetProgResult(logBlk, phys, page);
    if (result != 0) break;

    DutRestriction pageDuts(*this);
    if (live != kAllDuts && !pageDuts.Keep(live)) continue;

    const uint32_t address = DeviceAddrCompute(logBlk, page);
    if (common) {
      // The interleaved verify compares under the data compare mask; status polls change it.
      CompareMaskSet(m_DataCompMask);
      m_nand_hw_p->SM_DataWriteBuff8(words, second);
      m_ProgPendingAddr = address;
      m_bProgPendingSM = 1;
    } else {
      // Each socket its own data: the processor clocks the page.
      m_nand_hw_p->SM_ResetSwitchMask();
      if (BlkAddSet(CMD_PROGRAM, false, logBlk, phys, page, timeout, false) != 0) return ALG_RES_ADDR_FAIL;
      PageProgramSet(data, words);
      CommandWrite(CMD_PROGRAM_CONFIRM);
      plat::Pause(kPauseTurns);
      m_ProgPendingAddr = address;
      m_bProgPendingSM = 0;
      if (BusyWait(PollCount(timeout), PROGRAM, address) != 0) result = ALG_RES_PROGRAM_FAIL;
      m_nand_hw_p->SM_SetSwitchMask(2, 1);
    }
    second = !second;
  }
  if (result != 0) return result;
  return GetProgResult(logBlk, phys, m_PagesPerBlk);
}

// ---- Program status ----

uint32_t StdNand::GetProgResult(uint32_t, uint32_t*, uint32_t) {
  if (m_ProgPendingAddr == kNoPending) return 0;
  const uint32_t address = m_ProgPendingAddr;
  const bool byMachine = m_bProgPendingSM != 0;
  m_ProgPendingAddr = kNoPending;
  m_bProgPendingSM = 0;

  const uint16_t expected = StatusExpected(*this);
  const uint16_t failing = byMachine ? m_nand_hw_p->SM_ProgData_GetResult() : PollProgramStatus(*this);
  if (failing == 0) return 0;
  ose::dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(address >> 12),
                 static_cast<int>(address & 0xFFFu));
  return MisCompare(PROGRAM, static_cast<uint8_t>(failing & 0xFF), address, expected) != 0
             ? 0
             : ALG_RES_PROGRAM_FAIL;
}

uint32_t StdNand::ProgStatusCheck() {
  // A page the state machine still owes is collected from it.
  if (m_ProgPendingAddr != kNoPending && m_bProgPendingSM != 0) return GetProgResult(0, nullptr, 0);
  const uint32_t address = m_ProgPendingAddr == kNoPending ? 0 : m_ProgPendingAddr;
  m_ProgPendingAddr = kNoPending;
  const uint16_t failing = PollProgramStatus(*this);
  if (failing == 0) return 0;
  return MisCompare(PROGRAM, static_cast<uint8_t>(failing & 0xFF), address, StatusExpected(*this)) != 0
             ? 0
             : ALG_RES_PROGRAM_FAIL;
}

// ---- Pre-programmed blocks ----

uint32_t StdNand::PreProgVeriBlocks() {
  RequireReady(*this, kSrcFile);
  const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
  if (static_cast<int32_t>(n) <= 0) return 0;

  ose::dbgprintf("STDNAND::PreProgVeriBlocks()\n");
  SwitchToDie(0, nullptr);
  FlashProgAPI* host = m_FlashProgAPI_p;
  uint64_t imageSize = 0;
  const char* sizeText = host->InfoStrGet(HOST_INFO_IMAGE_SIZE);
  if (sizeText == nullptr || !BadBlockMgr::ParseDecimalU64(sizeText, &imageSize)) imageSize = 0;

  // One block of page data, as the image holds it.
  const uint64_t blockWords = static_cast<uint64_t>(m_PagesPerBlk) * m_PageWords;
  const uint64_t blockBytes64 = static_cast<uint64_t>(m_PagesPerBlk) * m_PageBytes;
  if (blockBytes64 == 0 || blockBytes64 > 0xFFFFFFFFu)
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");
  const uint32_t blockBytes = static_cast<uint32_t>(blockBytes64);
  HostBuffer buffer(host, blockBytes);
  if (buffer.Get() == nullptr)
    LM_Phapi::ExceptionThrow(EXC_PARAMETER, __LINE__, kSrcFile, "No Enough Memory!");

  if ((m_DataWidth % 0x08) != 0x00)
    ose::dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
  const uint64_t bitsPerWord = m_DataWidth;

  uint32_t code = 0;
  for (uint32_t i = 0; i < m_bb_mgr_p->GetNumBlocksPreProg() && code == 0; ++i) {
    uint32_t phys[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
    const uint32_t blk = m_bb_mgr_p->GetPreProgBlock(i, phys);
    char line[96];
    std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X",
                  static_cast<int>(blk), static_cast<unsigned>(imageSize));
    host->EvtLogPost(line);

    // The block's place in the image follows from the geometry.
    const uint64_t firstWord = static_cast<uint64_t>(blk) * blockWords;
    const uint64_t start = firstWord * bitsPerWord / 8;
    const bool beyond = start + blockBytes < start || start + blockBytes > imageSize;
    const uint32_t sector = static_cast<uint32_t>(blk + m_SectorBase);
    if (beyond) {
      std::memset(buffer.Get(), 0xFF, blockBytes);
    } else {
      if (!host->SectorSelGet(SECT_SEL_PROGRAM, sector)) continue;
      if (start + blockBytes > 0xFFFFFFFFu)
        LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, "ImageBufGet Failed");
      void* src = nullptr;
      const uint32_t got = host->ImageBufGet(static_cast<uint32_t>(start), &src, blockBytes);
      if (got < blockBytes || src == nullptr)
        LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, "ImageBufGet Failed");
      // The host points into its image: the block is copied out of it.
      std::memcpy(buffer.Get(), src, blockBytes);
      host->SectorSelSet(SECT_SEL_PROGRAM, sector, false);
      m_PreProgFlags_p[i] = 1;
    }

    if (host->SysEvtPoll() != 0) {
      code = ALG_RES_STOPPED;
      break;
    }

    // The buffer holds the block as the image does: the window stands at the block's image offset
    // in the device's page layout (m_PageBytes a page), not at the scheme's page stride.
    ImagePageInfo pseudo = PseudoWindowAt(*this, buffer.Get(), blockBytes, blk, 1, m_PageBytes);

    // The scheme's physical blocks stand: the logical block is not translated again.
    uint32_t dieBlocks[4] = {};
    uint32_t dieOf[4] = {};
    BlockNumTranslate(kNoBlock, phys, dieBlocks, dieOf);
    SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
    code = ForEachBlockDie(*this, DieCountGet(), dieOf, [&]() -> uint32_t {
      // The processor programs these blocks whatever FPGA is fitted; the block's last page is
      // collected before it is read back.
      if (ProgramBlock_Std(pseudo, blk, dieBlocks) != 0 || GetProgResult(blk, dieBlocks, m_PagesPerBlk) != 0)
        return ALG_RES_PROGRAM_FAIL;
      return VerifyBlock_Std(pseudo, blk, dieBlocks) != 0 ? ALG_RES_VERIFY_FAIL : 0;
    });
  }
  m_ProgPendingAddr = kNoPending;
  if (code != 0) return code;

  const uint32_t status = ProgStatusCheck();
  if (status != 0) return status;
  SwitchToDie(0, nullptr);
  if (ResetDevice() != 0) return ALG_RES_PROGRAM_FAIL;
  CeSet(PIN_LEVEL_LOW);
  return 0;
}

uint32_t StdNand::PreProgVeriBlocksFlagRestore() {
  if (m_bb_mgr_p == nullptr || m_PreProgFlags_p == nullptr) return 0;
  const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
  if (static_cast<int32_t>(n) <= 0) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (m_PreProgFlags_p[i] == 0) continue;
    uint32_t phys[4] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
    const uint32_t blk = m_bb_mgr_p->GetPreProgBlock(i, phys);
    if (blk >= m_ImgBlocks) continue;
    m_FlashProgAPI_p->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase), true);
    m_PreProgFlags_p[i] = 0;
  }
  return 0;
}

// ---- Free pages ----

void StdNand::FreePageAnalysisReset() {
  m_FreeAnalysisLastBlk = 0;
  if (m_pPageFreeStatus != nullptr)
    std::memset(m_pPageFreeStatus, 0, (static_cast<size_t>(m_ImgBlocks) * m_PagesPerBlk + 7) / 8);
  if (m_pBlockLastFreeSpaceBgnPage != nullptr)
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, static_cast<size_t>(m_ImgBlocks) * 2);
}

uint32_t StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t logBlk) {
  if (!AnalysisAvailable(*this, logBlk)) return 1;
  // Each block of an image is analysed once; its last-free-space entry says it was.
  if (LastFreeGet(*this, logBlk) != kNotAnalysed) return 1;
  m_FreeAnalysisLastBlk = logBlk;

  const uint32_t bytesPerWord = m_DataWidth > 8 ? 2 : 1;
  for (uint32_t page = 0; page < m_PagesPerBlk; ++page) {
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(logBlk, page);
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_bb_mgr_p->PageDataGet(logBlk, page, mode, data, info);
    const bool free = mode != BadBlockMgr::DATA_MODE_PER_DUT && data[0] != nullptr &&
                      AllErased(data[0], words * bytesPerWord);
    FreeBitSet(*this, logBlk, page, free);
  }
  uint32_t lastFree = m_PagesPerBlk;
  while (lastFree > 0 && FreeBitGet(*this, logBlk, lastFree - 1)) --lastFree;
  LastFreeSet(*this, logBlk, static_cast<uint16_t>(lastFree));
  return 1;
}

bool StdNand::SkipPageAsFree(uint32_t logBlk, uint32_t page) {
  if (!AnalysisAvailable(*this, logBlk) || page >= m_PagesPerBlk) return false;
  if (m_bSkipFreePages != 0) return FreeBitGet(*this, logBlk, page);
  return page >= LastFreeGet(*this, logBlk);
}

uint32_t StdNand::CheckPageFree(uint8_t* data, uint32_t logBlk, uint32_t page, uint16_t words) {
  if (!AnalysisAvailable(*this, logBlk) || page >= m_PagesPerBlk || data == nullptr) return 1;
  const uint32_t bytesPerWord = m_DataWidth > 8 ? 2 : 1;
  if (AllErased(data, words * bytesPerWord)) FreeBitSet(*this, logBlk, page, true);
  return 1;
}

// ---- Sockets and data of one page ----

uint8_t StdNand::CheckDutlife(DATA_MODE_E mode, uint8_t* data[4]) {
  if (mode != BadBlockMgr::DATA_MODE_PER_DUT) return data[0] != nullptr ? kAllDuts : 0;
  uint8_t missing = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (data[i] == nullptr) missing = static_cast<uint8_t>(missing | (1u << i));
  }
  if (missing == 0) return kAllDuts;
  if (missing == kDutBits) return 0;
  const uint8_t active = ActiveDuts();
  const uint8_t live = static_cast<uint8_t>(active & ~missing);
  return live == active ? kAllDuts : live;
}

void StdNand::GenerateDevAddr(uint32_t* phys, uint32_t page, uint32_t addr[5]) {
  if (m_AleStyle > 7) return;
  uint32_t row[3] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    // A socket without a block of its own gets address 0; it takes no part in the page.
    const uint32_t r = (phys[i] == kNoBlock || phys[i] >= m_DevBlocks) ? 0 : phys[i] * m_PagesPerBlk + page;
    for (uint32_t k = 0; k < 3; ++k) row[k] |= ((r >> (8 * k)) & 0xFFu) << (8 * i);
  }
  if (m_AleStyle <= 1) {
    addr[0] = 0;
    addr[1] = row[0];
    addr[2] = row[1];
    addr[3] = row[2];
    addr[4] = 0;
  } else {
    addr[0] = 0;
    addr[1] = 0;
    addr[2] = row[0];
    addr[3] = row[1];
    addr[4] = row[2];
  }
}

void StdNand::PageProgramGang(uint8_t* data, uint32_t words) {
  if (m_DataWidth > 8) {
    m_nand_hw_p->DataWriteBuff16(data, words);
  } else if ((m_DevParms_p->flags_a & FLAGA_IRQ_OFF_X8) != 0) {
    [[maybe_unused]] plat::IrqGuard irqOff;
    m_nand_hw_p->DataWriteBuff8(data, words);
  } else {
    m_nand_hw_p->DataWriteBuff8(data, words);
  }
}

void StdNand::PageProgramSet(uint8_t* data[4], uint32_t words) {
  // Each DUT's address register carries its own word; with every substitution bit set the FPGA
  // puts it on that DUT's data lines in the one gang cycle.
  plat::Reg16 dutAddr[4];
  for (int i = 0; i < 4; ++i)
    dutAddr[i] = plat::Reg16(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_DUT1_ADDR + i));
  const plat::Reg16 subst(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_AUX7));
  const plat::Reg16 gang(m_FlashProgAPI_p->GangPortAddrGet());
  const bool wide = m_DataWidth > 8;
  const uint16_t blank = wide ? 0xFFFF : 0x00FF;
  for (uint32_t k = 0; k < words; ++k) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t* d = data[i];
      const uint16_t v = d == nullptr ? blank : wide ? plat::LoadBe16(d + 2 * static_cast<size_t>(k)) : d[k];
      dutAddr[i].Write(v);
    }
    const uint16_t saved = subst.Read();
    subst.Write(0xFFFF);
    gang.Write(0);
    subst.Write(saved);
    for (int i = 0; i < 4; ++i) dutAddr[i].Write(0);
  }
}
