// "Marlowin Mode4 style": the info-page skip scheme with the tag "NAND128MMODE4" and a one-byte
// count (the list from byte 19).
#pragma once

#include "bbm/BBMgr_MarlowinMode.h"

class BBMgr_MODE4 : public BBMgr_MarlowinMode {
 public:
  BBMgr_MODE4(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
              uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
              uint32_t mark_offset);
  ~BBMgr_MODE4() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
