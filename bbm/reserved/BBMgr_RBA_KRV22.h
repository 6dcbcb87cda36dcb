// "RBAKRV22" (0x118): "RBAKRV25" with the numbers of the larger device: user blocks 0 .. 3951,
// table blocks logical 3952 and 3953 (physical 3952 .. 3967), the RBA from 3968 on. A device of
// 3,968 blocks or fewer is refused.
#pragma once

#include "bbm/reserved/BBMgr_RBA_KRV25.h"

class BBMgrRBAKRV22 : public BBMgrRBAKRV25 {
 public:
  static const RBA_DESC kDesc;
  BBMgrRBAKRV22(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                uint32_t mark_offset)
      : BBMgrRBAKRV25(kDesc, 3968, 3952, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                      spare_words, api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
