#include "bbm/reserved/BBMgr_GBBM22_ZOLT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM22_ZOLT";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM22_ZOLT::kDesc = {
    .class_name = "BBMgr_GBBM22_ZOLT",
    .file = kFile,
    .ctrl_blocks = 6,
    .map_limit = 254,
    .in_work_space = true,
    .os_settings = false,
    .eqrs = true,
    .part = PART_COUNTED,
    .part_count = COUNT_SETTING,
    .part_version = 0x00011000,
    .part_signature = "XSRPARTI",
    .max_page_index = 6,
    .rebuild_at_block0 = true,
    .read_ctrl_blocks = false,
    .small_spare_ff = false,
    .rows = {xsr_rows::R(xsr_rows::k22_512x8), xsr_rows::R(xsr_rows::k22_512x16),
             xsr_rows::R(xsr_rows::k22_1024x16), xsr_rows::R(xsr_rows::k22_2048x8)},
};

BBMgr_GBBM22_ZOLT::BBMgr_GBBM22_ZOLT(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                     uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                     FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                     uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_XsrReservedArea(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                            spare_words, api, data_width, extra1, extra2, extra3, extra4, extra5,
                            mark_offset) {}

BadBlockMgr* BBMgr_GBBM22_ZOLT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM22_ZOLT>(p);
}

BB_SCHEME_REGISTER(0x70, "ZOLT GBBM v2.2", kFile, &BBMgr_GBBM22_ZOLT::Construct);
