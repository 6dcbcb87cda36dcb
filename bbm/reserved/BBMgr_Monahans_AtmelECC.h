// "Monahans with AtmelECC" (0xc9): the Monahans table with ECC_Monahans_2_3BByte per 512 bytes
// at spare 40 + 6j when "Spare area" is non-zero; on 16-bit devices the code bytes go pair-exchanged
// like the rest of the page unless "ECC Byte Swap Enable" is non-zero, then in straight order.
#pragma once

#include "bbm/reserved/BBMgr_Monahans.h"

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans {
 public:
  static const MON_DESC kDesc;
  template <typename... A>
  explicit BBMgr_Monahans_AtmelECC(A... a) : BBMgr_Monahans(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  void ReadMemberSettings() override;
};
