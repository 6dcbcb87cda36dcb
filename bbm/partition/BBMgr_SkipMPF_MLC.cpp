/*
 * Configures the shared sixteen-partition scheme for pages of any size, with a mark descriptor of
 * fixed length, and adds a step to page delivery that leaves blank pages unprogrammed.
 */
#include "bbm/partition/BBMgr_SkipMPF_MLC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SkipMPF_MLC";
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_SkipMPF_MLC::kDesc = {
    .dtor_text = "BBMgr_SkipMPF_MLC: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on DUT%d \n",
    .mark = {BB_MARK_KIND_E::FIXED_LENGTH, 64},
    .page_check = PAGE_CHECK_E::NONE,
    .report_mark = true,
};

void BBMgr_SkipMPF_MLC::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& ipi) {
  // The base call comes first because it supplies the data pointers that the blank-page step then
  // works on.
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  SkipErasedPageWhileProgramming(blk, page, data);
}

BadBlockMgr* BBMgr_SkipMPF_MLC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SkipMPF_MLC>(p);
}

BB_SCHEME_REGISTER(0x99, "Multiple Parition Skip for MLC", kFile, &BBMgr_SkipMPF_MLC::Construct);
