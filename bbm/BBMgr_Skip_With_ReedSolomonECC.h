// "Skip With ReedSolomonECC": the plain skip placement (logical block L on the (L+1)-th good
// block) in the frame of the re-mark scheme: it reads "BB: mark position" (kept, 0x0FFFFFFF
// meaning 0) and keeps four page buffers, but it writes nothing but the image: no re-mark block,
// no extra logical block and no ECC.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_RemarkFrame.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_RemarkFrame {
 public:
  BBMgr_Skip_With_ReedSolomonECC(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                 uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;           // slot 1
  bool BadBlocksReadNotify() override;  // slot 12
};
