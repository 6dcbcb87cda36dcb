// "MPF - Davinci" (0x11c): the family's partitions without a table (default bad-block scan). The
// boot loader's descriptor is checked where its page is programmed or verified: page 0 of image
// block 1 and, when "Kernel Block #" names one, page 0 of that block must hold the descriptor
// magic bytes ED AC A1 at 1..3; otherwise 552 "UBL magic number not found in image block %d".
#pragma once

#include "bbm/bbt/BBMgr_GMPF_NFC_Family.h"

class BBMgr_MPF_DaVinci : public BBMgr_GMPF_NFC_Family {
 public:
  static const Desc kDesc;
  template <class... A>
  explicit BBMgr_MPF_DaVinci(A... a) : BBMgr_GMPF_NFC_Family(kDesc, a...) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  uint32_t m_kernel_block = NO_BLOCK;

 protected:
  void OnInitialize() override;
};
