#include "bbm/partition/BBMgr_MarvellMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MarvellMPF";
constexpr BBMarkCode kCodesX8[] = {
    {0, BBMARK_CODE_LOW_ALL}, {90, BBMARK_CODE_LOW_ALL}, {224, BBMARK_CODE_END}};
constexpr BBMarkCode kCodesX16[] = {
    {0, BBMARK_CODE_WORD_ALL}, {45, BBMARK_CODE_WORD_ALL}, {112, BBMARK_CODE_END}};
}  // namespace

const BBMgr_QmpFamily::Desc MarvellMPF::kDesc = {
    .dtor_text = "MarvellMPF: dtor\n",
    .file = kFile,
    .keys = {"MMP Partition %d Start", "MMP Partition %d End", "MMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::FIXED_CODES, 225, kCodesX8, kCodesX16},
    .page_check = PAGE_CHECK_E::NONE,
    .report_mark = true,
};

BadBlockMgr* MarvellMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<MarvellMPF>(p);
}

BB_SCHEME_REGISTER(0x11b, "Marvell Multiple Partition style", kFile, &MarvellMPF::Construct);
