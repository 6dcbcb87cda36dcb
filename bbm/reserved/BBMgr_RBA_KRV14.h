// "RBAKRV14" (0x115): user blocks on physical 1 .. 958 (logical m on physical m + 1), one table
// block 959 (logical 959), the RBA from 960 to the device's end; NumBlocksProgGet 960. Logical 958
// would land on the table block, so it is not programmed (deselected; a read shows the table block
// there). A bad block 959 stops the job with 553 ".". A device of 960 blocks or fewer is refused.
// Little-endian table with magic 0x8192A5A6, laid out in 528-byte sectors (512 table bytes, 16
// spare bytes 0xFF); each sector's bytes 518 .. 527 carry the Reed-Solomon code over GF(2^10)
// (x^10 + x^3 + 1, roots alpha^1 .. alpha^8) of its 512 data bytes and spare bytes 0 .. 5 taken as
// 518 symbols: the 8 parity symbols P0 .. P7 as one little-endian bit stream (P0 bit 0 first) in
// 10 bytes. dwBadBlkCnt counts the bad blocks below 959 and the bad RBA blocks the walk passes.
#pragma once

#include "bbm/reserved/BBMgr_RbaTableFamily.h"

class BBMgrRBAKRV14 : public BBMgr_RbaTableFamily {
 public:
  static const RBA_DESC kDesc;
  template <typename... A>
  explicit BBMgrRBAKRV14(A... a) : BBMgr_RbaTableFamily(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  void ComputeLayout() override;
  void SelectBlocks() override;
  bool ChooseTableBlocks(int dut, uint32_t phys[2]) override;
};
