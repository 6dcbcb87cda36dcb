// "Monahans with InternalECC" (0xe6): the Monahans table for devices with on-chip ECC; with "Spare
// area" non-zero the chip's ECC fields of the table page (spare 16j + 8 .. 16j + 15 of sector j)
// are left 0xFF, and every block is verified as one the chip corrects.
#pragma once

#include "bbm/reserved/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC : public BBMgr_Monahans {
 public:
  static const MON_DESC kDesc;
  template <typename... A>
  explicit BBMgr_Monahans_InternalECC(A... a) : BBMgr_Monahans(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  int QueryExpOnChipECCState(int blk) override;  // slot 38: 15 for every block
};
