// "Generic MPF NFC_IMX_ECC & BBT" (0xad): one table copy (logical block dev-1) built on the image's
// own page 0 of that block, which must begin with "Bbt0" 01 FF (else 552 "Bbt0 Signature not found
// in image.bin"): bytes 0..S-1 become the map (S = main-area bytes / 4, 512 on a 2048-byte page of
// either width), the signature goes to S..S+5, the Hamming codes of bytes 0..511 and S..S+2 to
// S+6..S+10 (after the byte-pair swap on a 16-bit device); the rest of the page keeps the image's
// bytes. A device of more than 4 S blocks has no room for its map and is refused (553). The copy
// lies on the highest good block of the last used partition, whose data is selected from Start.
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
