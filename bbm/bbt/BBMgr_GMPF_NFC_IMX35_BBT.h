// "Generic MPF NFC BBT ECC" (0xdc): the family's representative. Both table copies in the sector
// format of the NFC controller, the Reed-Solomon parity in every sector, the encoder checked
// against the known sector-0 spare of each copy before a page is built; the primary is also
// reported as a pre-programmed block. The table partition's data is selected downward from its
// End; pages 1.. of the table blocks carry the image's pages of logical blocks dev-1 and dev-2.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_GMPF_NFC_IMX35_BBT(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
