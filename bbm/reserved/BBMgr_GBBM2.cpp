#include "bbm/reserved/BBMgr_GBBM2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2";
}  // namespace

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_GBBM2::kDesc = {
    .class_name = "BBMgr_GBBM2",
    .file = kFile,
    .ctrl_blocks = 3,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = true,
    .eqrs = false,
    .part = PART_NONE,
    .part_count = COUNT_SETTING,
    .part_version = 0,
    .part_signature = "",
    .max_page_index = 4,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = false,
    .small_spare_ff = true,
    .rows = {xsr_rows::R(xsr_rows::k20_512), xsr_rows::R(xsr_rows::k20_512),
             xsr_rows::R(xsr_rows::k20_1024x16), xsr_rows::kNone},
};

BBMgr_GBBM2::BBMgr_GBBM2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3,
                         uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_XsrReservedArea(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words,
                            spare_words, api, data_width, extra1, extra2, extra3, extra4, extra5,
                            mark_offset) {}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GBBM2>(p);
}

BB_SCHEME_REGISTER(0x21, "Samsung GBBM2", kFile, &BBMgr_GBBM2::Construct);
