#include "bbm/fs/BBMgr_MTK.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK";

const BBMgr_MTK_FdmFamily::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK: ctor\n", "BBMgr_MTK: dtor\n", "MFlag", nullptr, false, false, false, false, false};

constexpr BBMgr_MTK_FdmFamily::PAGE_E kPages[] = {
    BBMgr_MTK_FdmFamily::PAGE_RECORDS, BBMgr_MTK_FdmFamily::PAGE_HEADER, BBMgr_MTK_FdmFamily::PAGE_PARTITION,
    BBMgr_MTK_FdmFamily::PAGE_BLOCK_MAP, BBMgr_MTK_FdmFamily::PAGE_IMAGE};
}  // namespace

BBMgr_MTK::BBMgr_MTK(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* api, uint8_t data_width,
                     uint32_t extra1, uint32_t extra2, uint32_t extra3, uint32_t extra4, uint32_t extra5,
                     uint32_t mark_offset)
    : BBMgr_MTK_FdmFamily(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

const BBMgr_MTK_FdmFamily::PAGE_E* BBMgr_MTK::PageOrder() const {
  return kPages;
}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK>(p);
}

BB_SCHEME_REGISTER(0x63, "MTK File Trans format", kFile, &BBMgr_MTK::Construct);
