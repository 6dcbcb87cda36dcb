#include "bbm/BBMgr_ORB_No_Map_Config.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ORB_No_Map_Config";
constexpr const char* kAllowable = "# of Allowable Bad Blocks in Boot Area";
std::string TooManyLine(int socket, int count) {
  return BadBlockMgr::TextFormat("Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)", socket,
                                 count);
}
}  // namespace

const char* const BBMgrORB_No_Map_Config::m_spec_func_allowable = kAllowable;

const BBMgr_ORB_Family::Desc BBMgrORB_No_Map_Config::kDesc = {
    .area_only = true,
    .allowance_setting = kAllowable,
    .too_many_line = &TooManyLine,
    .file = kFile,
};

BBMgrORB_No_Map_Config::BBMgrORB_No_Map_Config(uint32_t dev_blocks, uint32_t img_blocks,
                                               uint32_t pages_per_blk, uint32_t blk_bad_max,
                                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                                               uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                               uint32_t extra3, uint32_t extra4, uint32_t extra5,
                                               uint32_t mark_offset)
    : BBMgr_ORB_Family(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                       api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgrORB_No_Map_Config::~BBMgrORB_No_Map_Config() {
  fc_printf("BBMgrORB_No_Map_Config: dtor\n");
}

BadBlockMgr* BBMgrORB_No_Map_Config::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrORB_No_Map_Config>(p);
}

BB_SCHEME_REGISTER(0xa9, "ORB No Map Config style", kFile, &BBMgrORB_No_Map_Config::Construct);
