#include "bbm/partition/BBMgr_Skip_MixedECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MixedECC";
constexpr int kAllSockets = 0xF;
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_Skip_MixedECC::kDesc = {
    .dtor_text = "BBMgr_Skip_MixedECC: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::WITHOUT_8192,
    .report_mark = false,
};

int BBMgr_Skip_MixedECC::QueryExpOnChipECCState(int blk) {
  return static_cast<uint32_t>(blk) < m_map.m_part_start[1] ? 0 : kAllSockets;
}

BadBlockMgr* BBMgr_Skip_MixedECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MixedECC>(p);
}

BB_SCHEME_REGISTER(0x103, "Skip with mixed ECC", kFile, &BBMgr_Skip_MixedECC::Construct);
