// "Skip bad blocks MLC3": the skip scheme; while the host programs (current operation 3), a page
// that is blank over its whole length (every byte 0xFF, main and spare area) is programmed on no
// socket, so that it stays erased instead of being written with ones.
#pragma once

#include "bbm/BBMgr_SkipFamily.h"

class BBMgr_Skip_MLC3 : public BBMgr_SkipFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_MLC3(A... a) : BBMgr_SkipFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7

  static const Desc kDesc;
};
