// "RBAKRV25" (0x113): the reserved-block-area table with fixed block numbers: user blocks 0 .. 1975,
// the two table blocks logical 1976 (main) and 1977 (copy), the RBA from 1984 to the device's end.
// The physical table blocks are the first good block from 1976 upward below 1983 and the last good
// block from 1983 downward above it (bad 1976 and 1983 give 1977 and 1982); when no two are left
// the job stops with 553 ".". Big-endian table with magic 0x8192A5A7; each 512-byte sector's spare
// segment carries the BCH-4 code over GF(2^14) (x^14 + x^12 + x^11 + x + 1) of the sector and its
// spare bytes 0 .. 8, 7 bytes big-endian at 9 .. 15. A device of 1,984 blocks or fewer is refused.
// dwBadBlkCnt counts the bad blocks below 1976 and the bad RBA blocks the walk passes.
#pragma once

#include "bbm/reserved/BBMgr_RbaTableFamily.h"

class BBMgrRBAKRV25 : public BBMgr_RbaTableFamily {
 public:
  static const RBA_DESC kDesc;
  BBMgrRBAKRV25(BB_SCHEME_CTOR_PARAMS) : BBMgrRBAKRV25(kDesc, 1984, 1976, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  BBMgrRBAKRV25(const RBA_DESC& desc, uint32_t rba_start, uint32_t user_blocks, BB_SCHEME_CTOR_PARAMS)
      : BBMgr_RbaTableFamily(desc, BB_SCHEME_CTOR_ARGS),
        m_fixed_rba_start(rba_start),
        m_fixed_user_blocks(user_blocks) {}
  void ComputeLayout() override;
  void SelectBlocks() override;
  bool ChooseTableBlocks(int dut, uint32_t phys[2]) override;

  uint32_t m_fixed_rba_start;
  uint32_t m_fixed_user_blocks;
};
