#include "bbm/partition/BBMgr_TrivaneMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TrivaneMPF";
constexpr BBMgr_PartitionMap::Keys kQmpKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                               "QMP Partition %d Length", 1, true};

}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_TrivaneMPF::kDesc = {
    .dtor_text = "BBMgr_TrivaneMPF: dtor\n",
    .file = kFile,
    .keys = kQmpKeys,
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on DUT%d \n",
    .mark = {BB_MARK_KIND_E::FIXED_LENGTH, 64},
    .page_check = PAGE_CHECK_E::NONE,
    .report_mark = true,
};

BadBlockMgr* BBMgr_TrivaneMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TrivaneMPF>(p);
}

BB_SCHEME_REGISTER(0xbe, "Trivane Multiple Partition style", kFile, &BBMgr_TrivaneMPF::Construct);
