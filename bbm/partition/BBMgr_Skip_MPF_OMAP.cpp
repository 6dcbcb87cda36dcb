#include "bbm/partition/BBMgr_Skip_MPF_OMAP.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MPF_OMAP";
constexpr BBMgr_PartitionMap::Keys kQmpKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                               "QMP Partition %d Length", 1, true};

}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_Skip_MPF_OMAP::kDesc = {
    .dtor_text = "BBMgr_Skip_MPF_OMAP: dtor\n",
    .file = kFile,
    .keys = kQmpKeys,
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::BY_MAIN_SIZE},
    .page_check = PAGE_CHECK_E::WITHOUT_8192,
    .report_mark = true,
};

BadBlockMgr* BBMgr_Skip_MPF_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MPF_OMAP>(p);
}

BB_SCHEME_REGISTER(0xd9, "Qualcomm Multiple Partition style", kFile, &BBMgr_Skip_MPF_OMAP::Construct);
