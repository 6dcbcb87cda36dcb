// "Sonthra2" (0x41): the management block at the first good block from 65, seven pairs and two
// quads after it, 4 or 5 language regions at the top of the device ("Sonthra2 - language cnt").
#pragma once

#include "bbm/reserved/BBMgr_Sonthra2Family.h"

class BBMgr_Sonthra2_1 : public BBMgr_Sonthra2Family {
 public:
  BBMgr_Sonthra2_1(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                   uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                   uint32_t mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const Sonthra2Layout& Layout();
};
