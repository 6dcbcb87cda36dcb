// "Skip_TQ_BBT" (0xe3): no partitions: logical blocks 0 .. device blocks - maximum bad blocks - 1
// on the good blocks in order (the plain skip); no block is deselected. The two table copies as
// "Skip_TQ_BBT_MPF" writes them (Hamming code, pages 0-1, header zero to byte 30), no read-back.
#pragma once

#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

class BBMgr_TQ_BBT : public BBMgr_TQ_BBT_Family {
 public:
  static const Form kForm;

  BBMgr_TQ_BBT(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
               uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
               uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
               uint32_t mark_offset)
      : BBMgr_TQ_BBT_Family(kForm, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                            spare_words, api, data_width, extra1, extra2, extra3, extra4, extra5,
                            mark_offset) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
