// Verify and read: every programmed page is read back from all active sockets and compared with
// the data the scheme gives for it (the data Program wrote), with a tolerance of bit errors per
// page, per 512-byte sector and per block; Read copies the pages of the one read socket into the
// buffers the scheme supplies.
//
// Two paths: the standard path, where the processor reads each page and the FPGA compares it word
// by word on the gang port, and the FPGA state-machine path, where the FPGA reads each page and
// compares it with block RAM while the processor prepares the next page in the other buffer. The
// compare of a page is collected when the next page starts (or after the block), and only when
// one was started.
#include <bit>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Verify";

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGB_RESET_AFTER_BLOCK = 0x10;  // reset the die after each verified block

// A scheme block allowance at or above this means no limit.
constexpr uint32_t kNoBlockLimit = 0x0FFFFFFF;

// Sectors of the bit-error status: 512 main bytes each, and per-sector counting from 4,096 bits.
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMinSectorCountBits = 4096;
constexpr uint32_t kMaxSectors = 32;

constexpr uint32_t kNoPage = 0xFFFFFFFFu;

// The end of the logical range of one call: the scheme's programmed blocks, or its read blocks
// while the host runs a read-back job.
uint32_t VerifyEnd(StdNand& a, FlashProgAPI* host, const ImagePageInfo& info) {
  const uint64_t wanted = uint64_t{info.beg_sector} + info.num_sectors;
  const uint32_t limit =
      CurrentOp(host) == kOpReadBack ? a.m_bb_mgr_p->NumBlocksReadGet() : a.m_bb_mgr_p->NumBlocksProgGet();
  return wanted < limit ? static_cast<uint32_t>(wanted) : limit;
}

// A verify ends what Program left pending, however it ends.
class VerifyPendingClear {
 public:
  explicit VerifyPendingClear(StdNand& a) : m_alg(a) {}
  ~VerifyPendingClear() { m_alg.m_StateFlags = static_cast<uint8_t>(m_alg.m_StateFlags & ~2u); }
  VerifyPendingClear(const VerifyPendingClear&) = delete;
  VerifyPendingClear& operator=(const VerifyPendingClear&) = delete;

 private:
  StdNand& m_alg;
};

}  // namespace

// ---- The operations ----

uint32_t StdNand::Verify(ImagePageInfo& info) {
  RequireReady(*this, kSrcFile);
  VerifyPendingClear pending(*this);
  SwitchToDie(0, nullptr);

  uint32_t result;
  if (ForcedStandard(*this)) {
    result = Verify_Std(info);
  } else if (IsSupported(ALG_SUPPORT_HS, nullptr) && info.page_mode == 4) {
    result = PV_HS(info, VERIFY);
  } else {
    result = Verify_SM(info);
  }
  if (result == 0 && m_OtpInfo_p != nullptr) {
    result = VerifyOTP(info);
    if (result != 0) return result;
  }
  if (result == 0 && ResetDevice() != 0) result = ALG_RES_VERIFY_FAIL;
  return result;
}

uint32_t StdNand::Verify_Std(ImagePageInfo& info) {
  const uint32_t first = info.beg_sector;
  const uint32_t end = VerifyEnd(*this, m_FlashProgAPI_p, info);
  ose::dbgprintf("StdNand::Verify() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  CeSet(PIN_LEVEL_LOW);

  uint32_t code = 0;
  const uint32_t dies = DieCountGet();
  for (uint32_t blk = first; blk < end && code == 0; ++blk) {
    if (!m_FlashProgAPI_p->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase)))
      continue;
    if (m_FlashProgAPI_p->SysEvtPoll() != 0) {
      code = ALG_RES_STOPPED;
      break;
    }
    BlockPlace at(*this, blk);
    SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
    if (ForEachBlockDie(*this, dies, at.dieOf, [&] { return VerifyBlock_Std(info, blk, at.dieBlocks); }) != 0)
      code = ALG_RES_VERIFY_FAIL;
  }
  if (ResetDevice() != 0) code = ALG_RES_VERIFY_FAIL;
  return code;
}

uint32_t StdNand::Verify_SM(ImagePageInfo& info) {
  const uint32_t first = info.beg_sector;
  const uint32_t end = VerifyEnd(*this, m_FlashProgAPI_p, info);
  ose::dbgprintf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  const uint32_t step = m_VerifyStep != 0 ? m_VerifyStep : 1;
  if (m_PagesPerBlk / step < m_PagesPerBlk) {
    ose::dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n",
                   static_cast<int>(m_PagesPerBlk / step > 0 ? m_PagesPerBlk / step : 1));
  }
  if (first >= end) return 0;
  if (m_bVerifyAfterProg != 0 && CurrentOp(m_FlashProgAPI_p) == kOpProgramAndVerify) {
    // The program pass compared every page as it went.
    ose::dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
    return 0;
  }

  if (ResetDevice() != 0) return ALG_RES_VERIFY_FAIL;
  if (m_FlashProgAPI_p->SysEvtPoll() != 0) return ALG_RES_STOPPED;
  CeSet(PIN_LEVEL_LOW);

  uint32_t code = 0;
  {
    SwitchMaskReset switchBack(m_nand_hw_p);
    m_nand_hw_p->SM_Clear();
    m_nand_hw_p->SM_SetSwitchMask(2, 1);
    CompareMaskSet(m_DataCompMask);
    const uint32_t dies = DieCountGet();
    for (uint32_t blk = first; blk < end && code == 0; ++blk) {
      if (!m_FlashProgAPI_p->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(blk + m_SectorBase)))
        continue;
      if (m_FlashProgAPI_p->SysEvtPoll() != 0) {
        code = ALG_RES_STOPPED;
        break;
      }
      BlockPlace at(*this, blk);
      m_nand_hw_p->SM_ResetSwitchMask();
      SetChipECC(static_cast<uint8_t>(QueryExpOnChipECCState(blk)));
      m_nand_hw_p->SM_SetSwitchMask(2, 1);
      if (ForEachBlockDie(*this, dies, at.dieOf, [&] { return VerifyBlock_SM(info, blk, at.dieBlocks); }) !=
          0)
        code = ALG_RES_VERIFY_FAIL;
    }
  }
  if (ResetDevice() != 0) code = ALG_RES_VERIFY_FAIL;
  return code;
}

// ---- One block ----

uint32_t StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys) {
  SetBlockAllowances(*this, logBlk);

  DutRestriction blockDuts(*this);
  if (!KeepValidDuts(*this, blockDuts, phys, logBlk, "VerifyBlock_SM")) return 0;

  const uint32_t pages = VerifyPagesPerBlock(*this);

  const uint32_t bytesPerWord = m_DataWidth > 8 ? 2 : 1;
  bool second = false;
  uint32_t pendingPage = kNoPage;  // the page whose compare the state machine still owes

  // Collects the compare the state machine owes and fails the DUTs beyond their tolerance.
  auto collect = [&]() -> uint32_t {
    if (pendingPage == kNoPage) return 0;
    const uint32_t page = pendingPage;
    pendingPage = kNoPage;
    return CollectPageCompare(*this, m_FlashProgAPI_p, logBlk, page);
  };

  for (uint32_t page = 0; page < pages; ++page) {
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(logBlk, page);
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_bb_mgr_p->PageDataGet(logBlk, page, mode, data, info);
    const uint8_t live = CheckDutlife(mode, data);
    if (live == 0) continue;
    const uint32_t compared = CompareWords(*this, logBlk, words);
    const bool common = mode != BadBlockMgr::DATA_MODE_PER_DUT;

    // This page goes into the buffer the state machine is not comparing from.
    uint32_t addr[5] = {};
    GenerateDevAddr(phys, page, addr);
    m_nand_hw_p->SM_SetNandAddr(addr, second);
    if (common) m_nand_hw_p->CopyData2BRAM(data[0], second, compared * bytesPerWord);

    // The previous page's compare, before any socket is set aside for this one.
    if (collect() != 0) return ALG_RES_VERIFY_FAIL;

    DutRestriction pageDuts(*this);
    if (live != kAllDuts && !pageDuts.Keep(live)) continue;

    if (common) {
      CompareMaskSet(m_DataCompMask);
      m_nand_hw_p->SM_DataCompareBuff8(compared, second, true);
      pendingPage = page;
    } else {
      // Each socket its own data: the processor reads the page and compares it.
      m_nand_hw_p->SM_ResetSwitchMask();
      if (ReadPage(*this, logBlk, phys, page) != 0) return ALG_RES_ADDR_FAIL;
      if (PageVerifySet(logBlk, page, data, compared) != 0) return ALG_RES_VERIFY_FAIL;
      m_nand_hw_p->SM_SetSwitchMask(2, 1);
    }
    second = !second;
  }
  return collect();
}

uint32_t StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys) {
  SetBlockAllowances(*this, logBlk);
  if (m_BlockErrAllowed[0] < kNoBlockLimit) {
    ose::dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
    LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile,
                             "TotallyErrorBitsAllowedInBlock not supported on VXC");
  }

  uint32_t result = 0;
  {
    DutRestriction blockDuts(*this);
    if (!KeepValidDuts(*this, blockDuts, phys, logBlk, "VerifyBlock_Std")) return 0;

    for (uint32_t page = 0; page < m_PagesPerBlk && result == 0; ++page) {
      const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(logBlk, page);
      DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* data[4] = {};
      m_bb_mgr_p->PageDataGet(logBlk, page, mode, data, info);
      const uint8_t live = CheckDutlife(mode, data);
      if (live == 0) continue;
      const uint32_t compared = CompareWords(*this, logBlk, words);

      DutRestriction pageDuts(*this);
      if (live != kAllDuts && !pageDuts.Keep(live)) continue;
      if (ReadPage(*this, logBlk, phys, page) != 0) return ALG_RES_ADDR_FAIL;
      if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
        result = PageVerifySet(logBlk, page, data, compared);
      } else {
        result = PageVerifyGang(logBlk, page, data[0], compared);
      }
    }
  }
  if (result != 0) return result;
  if ((m_DevParms_p->flags_b & FLAGB_RESET_AFTER_BLOCK) != 0 && ResetDie() != 0) return ALG_RES_VERIFY_FAIL;
  return 0;
}

// ---- One page ----

uint32_t StdNand::PageVerifyGang(uint32_t blk, uint32_t page, uint8_t* expect, uint32_t words) {
  CompareMaskSet(m_DataCompMask);
  const bool wide = m_DataWidth > 8;
  const bool tolerant = m_PageErrAllowed != 0;
  uint32_t firstFail[4] = {};
  uint16_t mask;
  if (tolerant) {
    const int allowed =
        m_PageErrAllowed > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(m_PageErrAllowed);
    mask = wide ? m_nand_hw_p->DataCompareBuff16(expect, words, allowed, firstFail)
                : m_nand_hw_p->DataCompareBuff8(expect, words, allowed, firstFail);
    // Only the DUTs beyond the allowance have a count.
    int counts[4];
    for (int i = 0; i < 4; ++i) counts[i] = static_cast<int>(firstFail[i] >> 24);
    ProcessVerifyBitFail(blk, page, 0, counts);
  } else {
    mask =
        wide ? m_nand_hw_p->DataCompareBuff16(expect, words) : m_nand_hw_p->DataCompareBuff8(expect, words);
  }
  mask = static_cast<uint16_t>(mask & kDutBits);
  if (mask == 0) return 0;

  const uint8_t goOn = MisCompare(VERIFY, static_cast<uint8_t>(mask & 0xFF), DeviceAddrCompute(blk, page),
                                  CompareValueGet(m_FlashProgAPI_p));
  if (tolerant) {
    for (int i = 0; i < 4; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      EvtLogf(m_FlashProgAPI_p, "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n",
              i, static_cast<int>(firstFail[i] >> 24), static_cast<int>(firstFail[i] & 0x00FFFFFFu),
              static_cast<int>(blk), static_cast<int>(page));
    }
  }
  return goOn == 0 ? ALG_RES_VERIFY_FAIL : 0;
}

uint32_t StdNand::PageVerifySet(uint32_t blk, uint32_t page, uint8_t* expect[4], uint32_t words) {
  CompareMaskSet(m_DataCompMask);
  // Each DUT's expected word goes into its address register; with every substitution bit set the
  // FPGA compares each DUT with its own word in the one gang read.
  plat::Reg16 dutAddr[4];
  for (int i = 0; i < 4; ++i)
    dutAddr[i] = plat::Reg16(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_DUT1_ADDR + i));
  const plat::Reg16 subst(m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_AUX7));
  const plat::Reg16 gang(m_FlashProgAPI_p->GangPortAddrGet());
  const bool wide = m_DataWidth > 8;
  const uint16_t bits = wide ? 0xFFFF : 0x00FF;
  const uint32_t allowed = m_PageErrAllowed;

  int counts[4] = {0, 0, 0, 0};
  uint32_t word[4] = {0, 0, 0, 0};  // where a DUT's count was last raised, or its first mismatch
  uint8_t mismatched = 0;
  for (uint32_t k = 0; k < words; ++k) {
    uint16_t exp[4];
    for (int i = 0; i < 4; ++i) {
      const uint8_t* d = expect[i];
      exp[i] = d == nullptr ? bits : wide ? plat::LoadBe16(d + 2 * static_cast<size_t>(k)) : d[k];
      dutAddr[i].Write(exp[i]);
    }
    const uint16_t saved = subst.Read();
    subst.Write(0xFFFF);
    const uint16_t mis = static_cast<uint16_t>(gang.Read() & kDutBits);
    subst.Write(saved);
    for (int i = 0; i < 4; ++i) dutAddr[i].Write(0);
    if (mis == 0) continue;

    uint16_t got[4];
    GetDutsValue(got);
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      if ((mis & bit) == 0) continue;
      if ((mismatched & bit) == 0) word[i] = k;
      mismatched = static_cast<uint8_t>(mismatched | bit);
      if (static_cast<uint32_t>(counts[i]) > allowed) continue;
      const int e = std::popcount(static_cast<uint16_t>((got[i] ^ exp[i]) & bits));
      if (e == 0) continue;
      counts[i] += e;
      word[i] = k;
    }
  }
  if (mismatched == 0) return 0;

  // The allowances are charged once, for the whole page. A DUT that mismatched with no bit
  // counted fails all the same.
  uint8_t failing = static_cast<uint8_t>(ProcessVerifyBitFail(blk, page, 0, counts) & kDutBits);
  for (int i = 0; i < 4; ++i) {
    if ((mismatched & (1u << i)) != 0 && counts[i] == 0) failing = static_cast<uint8_t>(failing | (1u << i));
  }
  if (failing == 0) return 0;

  if (allowed != 0) {
    for (int i = 0; i < 4; ++i) {
      if ((failing & (1u << i)) == 0) continue;
      EvtLogf(m_FlashProgAPI_p,
              "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", i, counts[i],
              static_cast<int>(word[i]), static_cast<int>(blk), static_cast<int>(page));
    }
  }
  // One report per word offset, for the DUTs that failed there.
  uint8_t left = failing;
  while (left != 0) {
    int first = 0;
    while ((left & (1u << first)) == 0) ++first;
    uint8_t group = 0;
    for (int i = first; i < 4; ++i) {
      if ((left & (1u << i)) != 0 && word[i] == word[first]) group = static_cast<uint8_t>(group | (1u << i));
    }
    left = static_cast<uint8_t>(left & ~group);
    if (MisCompare(VERIFY, group, DeviceAddrCompute(blk, page) + word[first], 0) == 0)
      return ALG_RES_VERIFY_FAIL;
  }
  return 0;
}

uint16_t StdNand::ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t mask, int counts[4]) {
  FlashProgAPI* host = m_FlashProgAPI_p;
  const bool records = m_nand_hw_p->HasBitErrRecords();
  const uint32_t bytesPerWord = m_DataWidth > 8 ? 2 : 1;
  const uint32_t mainBytes = m_MainWords * bytesPerWord;
  uint8_t sectors[kMaxSectors][4] = {};

  uint32_t status = 0;
  uint8_t looked = 0;
  if (counts != nullptr) {
    mask = 0;
    for (int i = 0; i < 4; ++i) {
      if (counts[i] > 0) looked = static_cast<uint8_t>(looked | (1u << i));
    }
  } else {
    status = m_nand_hw_p->GetBitErrStatus(
        sectors, static_cast<uint16_t>(mainBytes > 0xFFFF ? 0xFFFF : mainBytes), kMaxSectors);
    if (status == 0) return mask;
    // A DUT that timed out (bit 4 + i) stays a failure.
    for (int i = 0; i < 4; ++i) {
      if ((mask & (1u << i)) != 0 && (mask & (1u << (i + 4))) == 0)
        looked = static_cast<uint8_t>(looked | (1u << i));
    }
  }

  for (uint32_t i = 0; i < 4; ++i) {
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    if ((looked & bit) == 0) continue;
    const int socket = static_cast<int>(BadBlockMgr::SocketNumChange(i + 1));
    uint32_t e;
    if (counts != nullptr) {
      e = static_cast<uint32_t>(counts[i]);
    } else if (records) {
      e = (status >> (8 * i)) & 0xFF;
    } else {
      e = (status >> (4 * i)) & 0xF;
    }
    if (counts == nullptr && e == 0) {
      // The compare failed but no bit error was counted: a failure all the same.
      EvtLogf(host, "Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n",
              static_cast<int>(blk), static_cast<int>(page), socket, 0,
              static_cast<int>(m_ErrBitsAllowedCfg));
      continue;
    }
    if (e > m_PageErrAllowed || e > m_BlockErrAllowed[i]) {
      EvtLogf(host, "Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n",
              static_cast<int>(blk), static_cast<int>(page), socket, static_cast<int>(e),
              static_cast<int>(m_ErrBitsAllowedCfg));
      mask = static_cast<uint16_t>(mask | bit);
    } else {
      ose::dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", static_cast<int>(blk),
                     static_cast<int>(page), socket, static_cast<int>(e));
      mask = static_cast<uint16_t>(mask & ~bit);
    }
    if (m_BlockErrAllowed[i] < e) {
      EvtLogf(host,
              "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
              "block)\n",
              static_cast<int>(blk), static_cast<int>(page), socket, static_cast<int>(e),
              static_cast<int>(m_BlockErrAllowed[i]));
      m_BlockErrAllowed[i] = 0;
    } else {
      m_BlockErrAllowed[i] -= e;
    }
  }

  // Per-sector allowance, where the FPGA records where the bit errors are.
  const uint32_t perSector = m_nand_hw_p->ErrBitsAllowedPerSectorGet();
  if (counts == nullptr && records && perSector != 0 && mainBytes * 8 >= kMinSectorCountBits) {
    uint32_t n = mainBytes / kSectorBytes;
    if (n > kMaxSectors) n = kMaxSectors;
    for (uint32_t i = 0; i < 4; ++i) {
      if ((looked & (1u << i)) == 0) continue;
      for (uint32_t j = 0; j < n; ++j) {
        if (sectors[j][i] <= perSector) continue;
        EvtLogf(host,
                "Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- ErrBitsAllowedPerSector %d\n",
                static_cast<int>(blk), static_cast<int>(page), static_cast<int>(j),
                static_cast<int>(BadBlockMgr::SocketNumChange(i + 1)), static_cast<int>(sectors[j][i]),
                static_cast<int>(perSector));
        mask = static_cast<uint16_t>(mask | (1u << i));
        break;
      }
    }
  }
  return mask;
}

void StdNand::GetDutsValue(uint16_t out[4]) {
  if (m_DutDataReg_p[0] == 0) {
    for (int i = 0; i < 4; ++i) m_DutDataReg_p[i] = m_FlashProgAPI_p->ResourceAddrGet(HOST_RES_DUT1_DATA + i);
  }
  for (int i = 0; i < 4; ++i) out[i] = plat::Reg16(m_DutDataReg_p[i]).Read();
}

// ---- Read ----

uint32_t StdNand::Read(ImagePageInfo& info) {
  RequireReady(*this, kSrcFile);
  FlashProgAPI* host = m_FlashProgAPI_p;
  const uint64_t wanted = uint64_t{info.beg_sector} + info.num_sectors;
  const uint32_t limit = m_bb_mgr_p->NumBlocksReadGet();
  const uint32_t first = info.beg_sector;
  const uint32_t end = wanted < limit ? static_cast<uint32_t>(wanted) : limit;
  ose::dbgprintf("StdNand::Read()  blk %d to %d\n", static_cast<int>(first), static_cast<int>(end) - 1);
  // A read job: the blocks the scheme wants marked join the re-scan at power-down.
  m_bReadJob = 1;
  m_bAddNewBadOnRescan = 1;
  SwitchToDie(0, nullptr);
  CeSet(PIN_LEVEL_LOW);

  const plat::Reg16 port(host->SinglePortAddrGet());
  const bool wide = m_DataWidth > 8;
  const uint32_t dies = DieCountGet();
  uint32_t code = 0;
  for (uint32_t blk = first; blk < end && code == 0; ++blk) {
    if (host->SysEvtPoll() != 0) {
      code = ALG_RES_STOPPED;
      break;
    }
    BlockPlace at(*this, blk);
    code = ForEachBlockDie(*this, dies, at.dieOf, [&]() -> uint32_t {
      DutRestriction blockDuts(*this);
      if (!KeepValidDuts(*this, blockDuts, at.dieBlocks, blk, "Read")) return 0;
      for (uint32_t page = 0; page < m_PagesPerBlk; ++page) {
        const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(blk, page);
        uint8_t* buffer = nullptr;
        m_bb_mgr_p->PageDataGetRead(blk, page, buffer, info);
        if (buffer == nullptr) continue;
        host->CmdPhaseSet(1);
        if (ReadPage(*this, blk, at.dieBlocks, page) != 0) return ALG_RES_READ_FAIL;
        host->CmdPhaseSet(2);
        for (uint32_t k = 0; k < words; ++k) {
          const uint16_t v = port.Read();
          if (wide) {
            plat::StoreBe16(buffer + 2 * static_cast<size_t>(k), v);
          } else {
            buffer[k] = static_cast<uint8_t>(v);
          }
        }
      }
      return 0;
    });
  }

  if (code == 0 && m_OtpInfo_p != nullptr) code = ReadOTP(info);
  host->CmdPhaseSet(1);
  if (ResetDevice() != 0 && code == 0) code = ALG_RES_READ_FAIL;
  host->CmdPhaseSet(2);
  if (code == 0) m_bb_mgr_p->NewImageDataNotify();
  return code;
}
