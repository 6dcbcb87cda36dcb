// "PKW File System for SDKR2A": the skip scheme of that file system, whose first two blocks hold
// its MBBS and IFBS structures and so must be good on every socket. Marks: spare words 0, 1 and 5
// must all be marked (low byte), on 8- and 16-bit devices alike.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_PKW_SDKR2A : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_PKW_SDKR2A(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  // The base checks; then a bad block 0 or 1 fails its socket once more, with its own line.
  bool BadBlocksReadNotify() override;  // slot 12

  static const Desc kDesc;
};
