/*
 * Registers scheme 0x9d on the shared MTK base and switches between two behaviours through
 * FotaPages(), which reads the "Feature set" value that Initialize has stored. PageOrder and
 * MapCodeArea test the same bit, so the pages written and the block placement stay in step.
 */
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

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_FdmFamily(kDesc, BB_SCHEME_CTOR_ARGS) {}

const F::PAGE_E* BBMgr_MTK_FDM45::PageOrder() const {
  return FotaPages() ? kFotaPages : kPartitionPages;
}

bool BBMgr_MTK_FDM45::MapCodeArea(int dut) {
  // Feature set 1 or 3 has bit 0 set and takes the base mapping; 0 or 2 takes the windowed
  // placement, counted from physical block 0.
  if (!FotaPages()) return BBMgr_MTK_FdmFamily::MapCodeArea(dut);
  MapCodeWindows(dut, 0);
  return true;
}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MTK_FDM45>(p);
}

BB_SCHEME_REGISTER(0x9d, "MTK NAND FDM 4.5", kFile, &BBMgr_MTK_FDM45::Construct);
