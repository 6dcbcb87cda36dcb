// "Skip Bad Blocks for MLC": the skip scheme; pages 2 to 5, 126 and 127 of logical block 0 are
// programmed on no socket (they stay erased), and read back as image pages.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_MLC : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_MLC(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
