// "MPF IECC" (0x101): the family's partitions without a table (default bad-block scan), and the
// on-chip ECC state per block: off below "Internal ECC Starting Block #", on for every DUT (15)
// from it. Absent, the setting leaves the on-chip ECC off everywhere.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_MPF_IECC : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_MPF_IECC(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  int QueryExpOnChipECCState(int blk) override;  // slot 38
  uint32_t m_iecc_start = 0;

 protected:
  void OnInitialize() override;
};
