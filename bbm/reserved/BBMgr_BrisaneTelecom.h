// "BRISANE" (0xda): an RBA of 20 blocks per 1,024 directly below the two table blocks, the
// device's last two (logical = physical); user blocks from 0 up to the RBA (NumBlocksProgGet = the
// device blocks, the RBA deselected). Page 0 of both table blocks: 0xFF with 81 7E, the LE16 count
// and LE16 {bad, replacement} pairs for the bad user blocks; the 3-byte Hamming code of the first
// 512 bytes (EccGen3, stored complemented) in spare bytes 6 .. 8. The other pages of the table
// blocks carry the image. A bad table block fails the socket ("Not enough blocks for bad block
// table area %d on DUT%d \n" with the block): a table is never programmed over a mark. A device
// under 1,024 blocks is refused.
#pragma once

#include "bbm/reserved/BBMgr_RbaTableFamily.h"

class BBMgrBRISANE : public BBMgr_RbaTableFamily {
 public:
  static const RBA_DESC kDesc;
  template <typename... A>
  explicit BBMgrBRISANE(A... a) : BBMgr_RbaTableFamily(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  void ComputeLayout() override;
  void SelectBlocks() override;
  bool ChooseTableBlocks(int dut, uint32_t phys[2]) override;
};
