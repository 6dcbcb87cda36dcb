#include "bbm/partition/BBMgr_Qualcomm.h"

#include "bbm/BBSchemeRegistry.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                               uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                               FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                               uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, data_width,
                 extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() {
  fc_printf("BBMgr_Qualcomm: dtor\n");
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Qualcomm>(p);
}

BB_SCHEME_REGISTER(0x6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct);
