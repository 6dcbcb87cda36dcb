// "GBBM v2.2 for RLX Image Format" (0x5f): the ZOLT layout, byte for byte; its pages are built
// once per scan and not rebuilt when block 0 page 0 is asked for.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM22_RLXImageFormat : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM22_RLXImageFormat(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                              uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                              FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                              uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;
};
