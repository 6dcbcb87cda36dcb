// "Skip with Check image ECC": the skip scheme with the image's first block always on block 0 of
// every socket, good or bad: a bad block 0 does not fail the socket. The other blocks skip bad
// blocks as usual. Blocks are erased the scheme's way.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_SkipFixedBlock0 {
 public:
  template <typename... A>
  explicit BBMgr_Skip_with_Check_image_ECC(A... a) : BBMgr_SkipFixedBlock0(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
