// "ZOLT GBBM v2.2" (0x70): the reserved-block-area layout with six control blocks, a 254-entry
// map limit, the EQRS information page and the "NumOfPartEntry" partition page, its seven control
// pages per socket in the host work space. The pages are rebuilt when block 0 page 0 is asked for
// (so every pass writes pages matching that pass's bad-block lists); the lines and failure reports
// of the build are repeated then, and a socket failed at the scan stays failed.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_GBBM22_ZOLT : public BBMgr_XsrReservedArea {
 public:
  BBMgr_GBBM22_ZOLT(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                    uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                    uint32_t mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;
};
