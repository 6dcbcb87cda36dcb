#include "bbm/partition/BBMgr_TrivaneMPF_V2.h"

#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TrivaneMPF_V2";
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_TrivaneMPF_V2::kDesc = {
    .dtor_text = "BBMgr_TrivaneMPF_V2: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 16,
    .shortage = "Not enough blocks in partition %d on DUT%d \n",
    .mark = {BB_MARK_KIND_E::FIXED_LENGTH, 64},
    .page_check = PAGE_CHECK_E::QMP,
    .report_mark = true,
};

void BBMgr_TrivaneMPF_V2::OnTableRead() {
  m_used_parts = 0;
  while (m_used_parts < 16 && IsPartitionUsed(m_used_parts)) ++m_used_parts;
  for (uint32_t k = kFirstCounted; k < m_used_parts; ++k) {
    const std::string name = BBMgr_PartitionMap::KeyName("QMP Partition %d validpagecnt", k + 1);
    SFValueGetPrivate(name.c_str(), &m_part_valid_pages[k], __LINE__, kFile);
  }
}

void BBMgr_TrivaneMPF_V2::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& ipi) {
  mode = DATA_MODE_COMMON;
  for (uint32_t k = kFirstCounted; k < m_used_parts; ++k) {
    const uint32_t length = m_map.m_part_length[k];
    if (length == 0 || m_map.m_part_start[k] + length - 1 != blk) continue;
    const uint32_t v = m_part_valid_pages[k] - (length - 1) * m_pages_per_blk;
    if (v < page && page < m_pages_per_blk) {
      for (int i = 0; i < MAX_SOCKET_NUM; ++i) data[i] = nullptr;
      return;
    }
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
}

BadBlockMgr* BBMgr_TrivaneMPF_V2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TrivaneMPF_V2>(p);
}

BB_SCHEME_REGISTER(0xdd, "Trivane Multiple Partition V2 style", kFile, &BBMgr_TrivaneMPF_V2::Construct);
