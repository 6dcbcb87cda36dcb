// "Skip With Monahans ECC": the skip scheme; the image brings its own spare-area ECC, nothing is
// added.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_Monahans_ECC(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
