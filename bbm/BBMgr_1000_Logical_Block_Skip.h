// "1000 Logical Block Skip": the zoned skip scheme whose zone 0 holds 1,001 logical blocks (the
// others 1,000); more than 22 bad blocks in one zone fail the socket. "Bad Block Marker Offset" 1
// asks for the mark offset 53, on devices of 2,048 main words per page only.
#pragma once

#include "bbm/BBMgr_ZonedSkip.h"

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZonedSkip {
 public:
  BBMgr_1000_Logical_Block_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset);
  ~BBMgr_1000_Logical_Block_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const char* const m_spec_func_mark_offset;
  static const Desc kDesc;
};
