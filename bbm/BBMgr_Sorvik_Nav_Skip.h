// "Sorvik Navigation large blocks": the skip scheme for 8-bit devices, whose factory marks sit in
// spare byte 5 (a mark descriptor of 64 codes). Any other device width is refused.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Sorvik_Nav_Skip : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Sorvik_Nav_Skip(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
