#include "bbm/BBMgr_1000_Logical_Block_Skip_2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_1000_Logical_Block_Skip_2";
}  // namespace

const BBMgr_ZonedSkip::Desc BBMgr_2_1000_LogBlock_Skip::kDesc = {
    .lead = 0,
    .zone_bad_max = BBMgr_ZonedSkip::kZoneSpare,
    .file = kFile,
};

BBMgr_2_1000_LogBlock_Skip::BBMgr_2_1000_LogBlock_Skip(uint32_t dev_blocks, uint32_t img_blocks,
                                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                       uint32_t main_words, uint32_t spare_words,
                                                       FlashProgAPI* api, uint8_t data_width, uint32_t extra1,
                                                       uint32_t extra2, uint32_t extra3, uint32_t extra4,
                                                       uint32_t extra5, uint32_t mark_offset)
    : BBMgr_ZonedSkip(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                      data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() {
  fc_printf("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_2_1000_LogBlock_Skip>(p);
}

BB_SCHEME_REGISTER(0x36, "1000 Logical Block Skip 2.0", kFile, &BBMgr_2_1000_LogBlock_Skip::Construct);
