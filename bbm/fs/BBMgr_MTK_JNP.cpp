#include "bbm/fs/BBMgr_MTK_JNP.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_JNP";

using F = BBMgr_MTK_FdmFamily;
const F::MTK_FDM_DESC_S kDesc{
    kFile, "BBMgr_MTK_JNP: ctor\n", "BBMgr_MTK_JNP: dtor\n", "", nullptr, true, true, true, true, false};

constexpr F::PAGE_E kPages[] = {F::PAGE_RECORDS,    F::PAGE_EX_HEADER, F::PAGE_HEADER, F::PAGE_FOTA_SUPER,
                                F::PAGE_FOTA_SPACE, F::PAGE_FOTA_LIST, F::PAGE_IMAGE};
}  // namespace

BBMgr_MTK_JNP::BBMgr_MTK_JNP(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                             uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                             FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                             uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_MTK_FdmFamily(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

const F::PAGE_E* BBMgr_MTK_JNP::PageOrder() const {
  return kPages;
}

BadBlockMgr* BBMgr_MTK_JNP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_JNP>(p);
}

BB_SCHEME_REGISTER(0xb2, "MTK JNP/QA7/RB3 Style", kFile, &BBMgr_MTK_JNP::Construct);
