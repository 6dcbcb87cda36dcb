// "Skip_Kelvora": the skip scheme for large-page devices (64 spare words) whose blocks 0 to 9 must
// be good: a bad block there fails its socket as soon as it is reported. Marks: 8-bit devices
// byte 5 of each 16-byte quarter of the spare area (any of them), 16-bit devices spare word 0.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_Kelvora : public BBMgr_SkipRequiredGood {
 public:
  template <typename... A>
  explicit BBMgr_Skip_Kelvora(A... a) : BBMgr_SkipRequiredGood(kDesc, kArea, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
  static const Area kArea;
};
