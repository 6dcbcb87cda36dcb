// "MPF MECC" (0xea): the representative's settings, map and read-back; the table sectors 0 and 1
// carry the 4-byte MECC code (ImxNfcEcc.h) at 528 s + 519 instead of the Reed-Solomon parity,
// the rest of their parity bytes 0xFF. There is no encoder self-check: the known spare is the
// Reed-Solomon one, which this code never matches.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_MPF_MECC : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_MPF_MECC(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
