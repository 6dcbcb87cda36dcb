// "Samsung GBBM2.2 For QRS File" (0x4d): the six-control-block layout with five page buffers per
// socket on the heap (no information page, no second UPCB page), one 127-entry sector per map and
// the partition page of version 0x00011000 read from "Partition %d ..." until the first missing key
// (entry count 1 + the partitions with a start other than 0; start and length in bytes when
// "Partition Table Format start size" is non-zero). Both 2,048-byte page rows (1,024 words x16 and
// 2,048 words x8) take the 1,024-word placement. Its large-page code: spare bytes 8..11 of every
// control page carry GetECC of the page's first 512 bytes; in a composed page bytes 8-10 of each
// quarter's segment carry the quarter's inverted EccGen3 (GetECC's first three bytes) and byte 11
// stays what the quarter's source page had there.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM2_QRS_RFS121 : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM2_QRS_RFS121(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;

  // The 4-byte code of a 512-byte sector: the inverted EccGen3 bytes, then 0xF0 (even parity of
  // all bits) or 0xA0 (odd).
  static void GetECC(const uint8_t* data, uint8_t* out);

 protected:
  void LargePageCode(const uint8_t* page, uint8_t* spare) const override;
};
