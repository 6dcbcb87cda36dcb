// "Marlowin Mode5 style": the info-page skip scheme with the tag "NAND002GMODE5" and a 16-bit
// count (the list from byte 20). Its Initialize also selects the last logical block (the info
// block with offset 0) for programming and erasing, whatever the job's selection.
#pragma once

#include "bbm/BBMgr_MarlowinMode.h"

class BBMgr_MODE5 : public BBMgr_MarlowinMode {
 public:
  BBMgr_MODE5(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
              uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
              uint32_t mark_offset);
  ~BBMgr_MODE5() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1

  static const Desc kDesc;
};
