// "1000 Logical Block Skip 2.0": the zoned skip scheme whose zones all hold 1,000 logical blocks.
// A zone absorbs at most its 24 spare blocks: a socket with more bad blocks in one zone is failed,
// so that no zone's blocks run into the next zone.
#pragma once

#include "bbm/BBMgr_ZonedSkip.h"

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZonedSkip {
 public:
  BBMgr_2_1000_LogBlock_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                             uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                             FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                             uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset);
  ~BBMgr_2_1000_LogBlock_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
