// "Skip bad blocks MLC2": the skip scheme; pages 4 to 9, 126 and 127 of logical block 0 are
// programmed on no socket (they stay erased), and read back as image pages.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_MLC2 : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_MLC2(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
