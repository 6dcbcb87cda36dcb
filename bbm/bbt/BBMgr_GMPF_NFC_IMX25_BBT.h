// "Generic MPF NFC IMX25 BBT" (0xfc): the representative with the IMX25 controller's parity (the
// same Reed-Solomon encoder): sector 0 always, sector 1 when the map reaches it (more than 2048
// blocks), the other sectors' parity bytes 0xFF. Pages other than 0 of the table blocks get no
// data (they stay erased); no block is pre-programmed.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_GMPF_NFC_IMX25_BBT(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
