#include "bbm/BBMgr_ORB_No_Map.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ORB_No_Map";
std::string TooManyLine(int socket, int count) {
  return BadBlockMgr::TextFormat("Too many bad blocks in SKT%d (%d bad blks)", socket, count);
}
}  // namespace

const BBMgr_ORB_Family::Desc BBMgrORB_No_Map::kDesc = {
    .area_only = false,
    .allowance_setting = nullptr,
    .too_many_line = &TooManyLine,
    .file = kFile,
};

BBMgrORB_No_Map::BBMgrORB_No_Map(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                 uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_ORB_Family(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                       api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgrORB_No_Map::~BBMgrORB_No_Map() {
  fc_printf("BBMgrORB_No_Map: dtor\n");
}

BadBlockMgr* BBMgrORB_No_Map::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrORB_No_Map>(p);
}

BB_SCHEME_REGISTER(0x7f, "ORB No Map style", kFile, &BBMgrORB_No_Map::Construct);
