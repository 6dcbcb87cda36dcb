// "ORB No Map Config style": the boot-area scheme that counts only the bad blocks inside the boot
// area, against "# of Allowable Bad Blocks in Boot Area" (at most the spare blocks; absent: the
// spare blocks).
#pragma once

#include "bbm/BBMgr_ORB_Family.h"

class BBMgrORB_No_Map_Config : public BBMgr_ORB_Family {
 public:
  BBMgrORB_No_Map_Config(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3,
                         uint32_t extra4, uint32_t extra5, uint32_t mark_offset);
  ~BBMgrORB_No_Map_Config() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const char* const m_spec_func_allowable;
  static const Desc kDesc;
};
