/*
 * Runs the QMP scheme of BBMgr_QualcommMPF from a descriptor of its own and registers it under id
 * 0xe7; the partition and bad block work stays in the base.
 */
#include "bbm/partition/BBMgr_QMPBRCMECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QMPBRCMECC";
}  // namespace

// The QMP scheme's description under this file's name.
const BBMgr_QmpFamily::Desc BBMgr_QMP_BRCM_ECC::kDesc = {
    .dtor_text = "BBMgr_QualcommMPF: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::QMP,
    .report_mark = true,
};

BBMgr_QMP_BRCM_ECC::BBMgr_QMP_BRCM_ECC(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_QualcommMPF(WithDesc{}, kDesc, BB_SCHEME_CTOR_ARGS) {
  fc_printf("BBMgr_QMP_BRCM_ECC construct\n");
}

// This line appears before the base destructor's work, as C++ runs the derived destructor body
// first.
BBMgr_QMP_BRCM_ECC::~BBMgr_QMP_BRCM_ECC() {
  fc_printf("BBMgr_QMP_BRCM_ECC Destruct()\n");
}

// The line is printed ahead of the base call, so the trace shows the attempt even when the base
// Initialize raises.
void BBMgr_QMP_BRCM_ECC::Initialize() {
  fc_printf("BBMgr_QMP_BRCM_ECC Initialize()\n");
  BBMgr_QualcommMPF::Initialize();
}

BadBlockMgr* BBMgr_QMP_BRCM_ECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QMP_BRCM_ECC>(p);
}

BB_SCHEME_REGISTER(0xe7, "QMP with BRCM ECC", kFile, &BBMgr_QMP_BRCM_ECC::Construct);
