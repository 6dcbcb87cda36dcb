// "Pendrak Navigation Skip": the skip scheme as it is, for that navigation family.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Pendrak_Nav_Skip : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Pendrak_Nav_Skip(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
