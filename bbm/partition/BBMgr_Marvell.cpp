#include "bbm/partition/BBMgr_Marvell.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Marvell";
constexpr BBMgr_PartitionMap::Keys kQmpKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                               "QMP Partition %d Length", 1, true};
constexpr BBMarkCode kCodesX8[] = {{0, BBMARK_CODE_LOW_ALL}, {5, BBMARK_CODE_LOW_ALL}, {6, BBMARK_CODE_END}};
constexpr BBMarkCode kCodesX16[] = {
    {0, BBMARK_CODE_WORD_ALL}, {5, BBMARK_CODE_WORD_ALL}, {6, BBMARK_CODE_END}};
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_Marvell::kDesc = {
    .dtor_text = "BBMgr_Marvell: dtor\n",
    .file = kFile,
    .keys = kQmpKeys,
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on DUT%d \n",
    .mark = {BB_MARK_KIND_E::FIXED_CODES, 9, kCodesX8, kCodesX16},
    .page_check = PAGE_CHECK_E::NONE,
    .report_mark = true,
};

BadBlockMgr* BBMgr_Marvell::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Marvell>(p);
}

BB_SCHEME_REGISTER(0x69, "Marvell File System", kFile, &BBMgr_Marvell::Construct);
