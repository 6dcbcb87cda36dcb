#include "bbm/fs/BBMgr_MTK_FDM45.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_FDM45";

using F = BBMgr_MTK_FdmFamily;
const F::MTK_FDM_DESC_S kDesc{kFile,
                              "BBMgr_MTK_FDM45: ctor\n",
                              "BBMgr_MTK_FDM45: dtor\n",
                              "MRFlag",
                              "Max blocks",
                              true,
                              true,
                              false,
                              false,
                              false};

constexpr F::PAGE_E kPartitionPages[] = {F::PAGE_RECORDS, F::PAGE_HEADER, F::PAGE_BLOCK_MAP,
                                         F::PAGE_PARTITION, F::PAGE_IMAGE};
constexpr F::PAGE_E kFotaPages[] = {F::PAGE_RECORDS,    F::PAGE_HEADER,     F::PAGE_BLOCK_MAP,
                                    F::PAGE_FOTA_SUPER, F::PAGE_FOTA_SPACE, F::PAGE_FOTA_LIST,
                                    F::PAGE_IMAGE};
}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* api, uint8_t data_width, uint32_t extra1, uint32_t extra2,
                                 uint32_t extra3, uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_MTK_FdmFamily(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

const F::PAGE_E* BBMgr_MTK_FDM45::PageOrder() const {
  return FotaPages() ? kFotaPages : kPartitionPages;
}

bool BBMgr_MTK_FDM45::MapCodeArea(int dut) {
  if (!FotaPages()) return BBMgr_MTK_FdmFamily::MapCodeArea(dut);
  MapCodeWindows(dut, 0);
  return true;
}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_FDM45>(p);
}

BB_SCHEME_REGISTER(0x9d, "MTK NAND FDM 4.5", kFile, &BBMgr_MTK_FDM45::Construct);
