// "Skip with Required Good Blocks": the skip scheme for large-page devices (64 spare words) whose
// blocks from "Required good block area: Start block" on ("Required good block area: Number of
// blocks" of them, both required) must be good: a bad block there fails its socket as soon as it
// is reported. Marks: 8-bit devices spare byte 5, 16-bit devices spare word 0.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_RGB : public BBMgr_SkipRequiredGood {
 public:
  template <typename... A>
  explicit BBMgr_Skip_RGB(A... a) : BBMgr_SkipRequiredGood(kDesc, kArea, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
  static const Area kArea;
};
