#include "bbm/partition/BBMgr_ZentrikHDRMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ZentrikHDRMPF";
constexpr BBMgr_PartitionMap::Keys kQmpKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                               "QMP Partition %d Length", 1, true};

}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_ZentrikHDRMPF::kDesc = {
    .dtor_text = "BBMgr_ZentrikHDRMPF: dtor\n",
    .file = kFile,
    .keys = kQmpKeys,
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::WITHOUT_8192,
    .report_mark = true,
};

BadBlockMgr* BBMgr_ZentrikHDRMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ZentrikHDRMPF>(p);
}

BB_SCHEME_REGISTER(0x9a, "Zentrik Multiple Partition style", kFile, &BBMgr_ZentrikHDRMPF::Construct);
