// "Skip TQ BBT MPF V2" (0x110): sixteen partitions from "QMP Partition %d Start", "... End",
// "... Length" and "... Attribute" (%d = 1..16, all mandatory; the attribute is read and not
// used), used from partition 1 on without gaps, ascending and not overlapping; each partition's
// data skip-mapped inside its range, everything outside the partitions' data deselected. The two
// table copies carry BCH parity per 1,024-byte half, pages 0-3 of each table block (header,
// bitmap, header, bitmap), and are read back at power-up (see BBMgr_TQ_BBT_Family.h).
#pragma once

#include "bbm/bbt/BBMgr_TQ_BBT_Family.h"

class BBMgr_Skip_TQ_BBT_MPF_V2 : public BBMgr_TQ_BBT_Family {
 public:
  static const Form kForm;

  BBMgr_Skip_TQ_BBT_MPF_V2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                           uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                           uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3,
                           uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
      : BBMgr_TQ_BBT_Family(kForm, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                            spare_words, api, data_width, extra1, extra2, extra3, extra4, extra5,
                            mark_offset) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
