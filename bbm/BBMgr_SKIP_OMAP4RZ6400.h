// "SKIP OMAP4RZ6400": the skip scheme with the image's first block always on block 0 of every
// socket, which must be good; the other blocks skip bad blocks as usual.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_SKIP_OMAP4RZ6400 : public BBMgr_SkipFixedBlock0 {
 public:
  template <typename... A>
  explicit BBMgr_SKIP_OMAP4RZ6400(A... a) : BBMgr_SkipFixedBlock0(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
