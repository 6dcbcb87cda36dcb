#include "bbm/partition/BBMgr_InfinionMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_InfinionMPF";
constexpr BBMarkCode kCodesX8[] = {
    {0, BBMARK_CODE_LOW_ALL}, {52, BBMARK_CODE_LOW_ALL}, {53, BBMARK_CODE_LOW_ALL}, {54, BBMARK_CODE_END}};
constexpr BBMarkCode kCodesX16[] = {
    {0, BBMARK_CODE_WORD_ALL}, {26, BBMARK_CODE_WORD_ALL}, {27, BBMARK_CODE_WORD_ALL}, {28, BBMARK_CODE_END}};
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_InfinionMPF::kDesc = {
    .dtor_text = "BBMgr_InfinionMPF: dtor\n",
    .file = kFile,
    .keys = {"IMP Partition %d Start", "IMP Partition %d End", "IMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on DUT%d \n",
    .mark = {BB_MARK_KIND_E::FIXED_CODES, 55, kCodesX8, kCodesX16},
    .page_check = PAGE_CHECK_E::NONE,
    .report_mark = true,
};

BadBlockMgr* BBMgr_InfinionMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_InfinionMPF>(p);
}

BB_SCHEME_REGISTER(0x88, "Infinion Multiple Partitions style", kFile, &BBMgr_InfinionMPF::Construct);
