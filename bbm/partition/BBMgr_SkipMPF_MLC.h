// "Multiple Parition Skip for MLC": the QMP scheme with the shortage line "... on DUT%d \n", any
// main-area size, a descriptor of always 64 codes from the mark settings, and the blank-page rule
// of "Skip bad blocks MLC3": while the host programs (current operation 3), a page that is blank
// over its whole length (every byte 0xFF, main and spare area, on both widths) is programmed on no
// socket and stays erased.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_SkipMPF_MLC : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_SkipMPF_MLC(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7

  static const Desc kDesc;
};
