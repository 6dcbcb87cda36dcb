// "Sonthra2" (0x33): seven pairs from 65 and a triple after them, three language regions below a
// last region of 330 blocks at the top of the device.
#pragma once

#include "bbm/reserved/BBMgr_Sonthra2Family.h"

class BBMgr_Sonthra2 : public BBMgr_Sonthra2Family {
 public:
  BBMgr_Sonthra2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                 uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                 uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                 uint32_t mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const Sonthra2Layout& Layout();
};
