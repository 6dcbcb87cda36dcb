// "QMP with BRCM ECC": the QMP scheme ("Qualcomm Multiple Partition style") unchanged, with debug
// lines of its own at construction, Initialize and destruction.
#pragma once

#include "bbm/partition/BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
 public:
  BBMgr_QMP_BRCM_ECC(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                     uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                     uint32_t mark_offset);
  ~BBMgr_QMP_BRCM_ECC() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
