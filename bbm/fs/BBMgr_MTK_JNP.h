// "MTK JNP/QA7/RB3 Style" (id 0xb2): "MTK JNP/QA7/RB3 Style V306" (see BBMgr_MTK_JNP_V306.h)
// without the B-image check of Feature set 1, with debug lines of its settings and of every
// code-area mapping step.
#pragma once

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

class BBMgr_MTK_JNP : public BBMgr_MTK_FdmFamily {
 public:
  BBMgr_MTK_JNP(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                uint32_t mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  const PAGE_E* PageOrder() const override;
};
