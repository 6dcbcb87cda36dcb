// "Generic MPF IMX27 BBT" (0x10e): the Hamming table page of 0xad built from 0xFF, primary "Bbt0"
// and mirror "1tbB", on the two highest good blocks among the last four of the device (both
// pre-programmed, primary first); every partition is skip-mapped and must end below dev-4 ("There
// are no enough blocks for BBTs."). The read-back also takes a mirror while a DUT has no table and
// stops once every active DUT has one. Pages other than 0 of the table blocks get no data.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_GMPF_NFC_IMX27_BBT : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_GMPF_NFC_IMX27_BBT(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
