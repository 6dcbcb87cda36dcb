#include "bbm/BBMgr_MODE4.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MODE4";
}  // namespace

const BBMgr_MarlowinMode::Desc BBMgr_MODE4::kDesc = {
    .tag = "NAND128MMODE4",
    .wide_count = false,
    .file = kFile,
};

BBMgr_MODE4::BBMgr_MODE4(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3,
                         uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_MarlowinMode(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                         api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgr_MODE4::~BBMgr_MODE4() {
  fc_printf("BBMgr_MODE4: dtor\n");
}

BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MODE4>(p);
}

BB_SCHEME_REGISTER(0x35, "Marlowin Mode4 style", kFile, &BBMgr_MODE4::Construct);
