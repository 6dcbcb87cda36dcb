// "Monahans with BCH ECC" (0xf8): the Monahans table with the boot-ROM BCH code (30 bytes at spare
// 32-61, in reverse order) over the page's first 2,080 bytes when "Spare area" is non-zero; a
// 16-bit page is coded in its 8-bit byte order (over a pair-exchanged copy) and the parity stored
// pair-exchanged like the rest of the page. Only 2,048-byte main areas are served. Its traces are
// those of "Monahans BBM".
#pragma once

#include "bbm/reserved/BBMgr_Monahans.h"

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_Monahans {
 public:
  static const MON_DESC kDesc;
  template <typename... A>
  explicit BBMgr_Monahans_with_BCH_ECC(A... a) : BBMgr_Monahans(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
