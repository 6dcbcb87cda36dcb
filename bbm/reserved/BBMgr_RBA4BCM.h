// "BCM Rererved Style" (0xc1): an RBA of 32 blocks per 1,024 at the device's end; a table zone below
// it of 32 blocks (main areas up to 2,048 bytes) or 16 (larger pages) whose first and last blocks
// hold the two table copies. Logical blocks: the user blocks 0 .. zone start - 1, the zone
// (deselected), then the two tables as logical RBA start and RBA start + 1 (NumBlocksProgGet = RBA
// start + 2). A bad first table block moves up to the next good one, a bad second one down; when
// they meet the socket fails ("Not enough blocks for bad block table area %d on DUT%d \n" with the
// zone start). Table as "RBAKRV25" (big-endian, magic 0x8192A5A7), pairs for the bad blocks below
// the zone. Spare code per 512-byte sector: the BCH-4 code over GF(2^13) (x^13 + x^4 + x^3 + x + 1)
// of the 512 sector bytes followed by 9 bytes 0xFF, the 52 parity bits from x^51 down, most
// significant bit first, then four one bits, in spare bytes 16i + 9 .. 16i + 15. A device under
// 1,024 blocks is refused.
#pragma once

#include "bbm/reserved/BBMgr_RbaTableFamily.h"

class BBMgrRBA4BCM : public BBMgr_RbaTableFamily {
 public:
  static const RBA_DESC kDesc;
  template <typename... A>
  explicit BBMgrRBA4BCM(A... a) : BBMgr_RbaTableFamily(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  uint32_t m_zone_start = 0;  // the first table block before any move

 protected:
  void ComputeLayout() override;
  void SelectBlocks() override;
  bool ChooseTableBlocks(int dut, uint32_t phys[2]) override;
};
