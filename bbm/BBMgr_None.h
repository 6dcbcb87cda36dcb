// "None": logical block n is physical block n on every socket; bad blocks are neither skipped
// nor checked.
#pragma once

#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
 public:
  BBMgr_None(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
             uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
             uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
             uint32_t mark_offset);
  ~BBMgr_None() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  bool BadBlocksReadNotify() override;                                  // slot 12

 protected:
  // The constructor of a scheme that shares these rules; `file` names it in raised errors.
  BBMgr_None(const char* file, uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
             uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
             uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4,
             uint32_t extra5, uint32_t mark_offset);
  // Raises 40 for a block beyond the device on an active socket.
  void CheckLogicalInDevice(uint32_t logical, const uint32_t phys[4], uint16_t line) const;

  const char* m_file;  // the scheme's file name in raised errors
};
