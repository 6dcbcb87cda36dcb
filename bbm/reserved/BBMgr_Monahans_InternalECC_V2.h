// "Monahans with InternalECC V2" (0xe9): as InternalECC, but the first "OMAP ECC Block Cnt" blocks
// (default 1) carry the software code: with that count above 0 the table page gets the 6-byte
// Monahans code (spare 40 + 6j), else the 0xFF fields; those blocks are verified without on-chip
// correction, the others with it.
#pragma once

#include "bbm/reserved/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_Monahans {
 public:
  static const MON_DESC kDesc;
  template <typename... A>
  explicit BBMgr_Monahans_InternalECC_V2(A... a) : BBMgr_Monahans(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  int QueryExpOnChipECCState(int blk) override;  // slot 38

 protected:
  void ReadMemberSettings() override;
};
