/*
 * Defines a sixteen-partition scheme purely as data: kDesc goes to the BBMgr_QmpFamily
 * constructor, which keeps a reference to it, and the shared code there does the work.
 */
#include "bbm/partition/BBMgr_QualcommMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommMPF";
}  // namespace

// Numbering starts at 1, so table index 0 is read from "QMP Partition 1 Start".
const BBMgr_QmpFamily::Desc BBMgr_QualcommMPF::kDesc = {
    .dtor_text = "BBMgr_QualcommMPF: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::QMP,
    .report_mark = true,
};

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QualcommMPF>(p);
}

BB_SCHEME_REGISTER(0x1a, "Qualcomm Multiple Partition style", kFile, &BBMgr_QualcommMPF::Construct);
