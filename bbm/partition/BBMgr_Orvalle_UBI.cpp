#include "bbm/partition/BBMgr_Orvalle_UBI.h"

#include <string>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Orvalle_UBI";
}  // namespace

const BBMgr_QmpFamily::Desc BBMgr_Orvalle_UBI::kDesc = {
    .dtor_text = "BBMgr_Orvalle_UBI: dtor\n",
    .file = kFile,
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1, true},
    .partitions = 256,
    .shortage = "Not enough blocks in partition %d on SKT %d \n",
    .mark = {BB_MARK_KIND_E::SPARE_BYTES},
    .page_check = PAGE_CHECK_E::QMP,
    .report_mark = true,
    .trace_gaps = true,
};

void BBMgr_Orvalle_UBI::OnTableRead() {
  for (uint32_t k = 0; k < 4; ++k) {
    const std::string name = "MTD" + std::to_string(k + 1) + " Start block";
    uint32_t v = 0xFFFFFFFF;
    if (!m_flashapi_p->SFValueGet(name.c_str(), &v)) v = 0xFFFFFFFF;
    m_mtd_start[k] = v;
    fc_printf("m_MTD%u_StartBLK=%x\n", k + 1, v);
  }
}

void BBMgr_Orvalle_UBI::MapBlocks() {
  BBMgr_PartitionMap::Walk walk;
  walk.checked_below = m_mtd_start[0];
  walk.unmap_beyond_end = true;
  m_map.Build(walk, m_desc.shortage);
}

void BBMgr_Orvalle_UBI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& ipi) {
  if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < 4; ++d) {
    if (m_map.MapEntry(d, blk) == BBMgr_PartitionMap::kUnmapped) data[d] = nullptr;
  }
}

BadBlockMgr* BBMgr_Orvalle_UBI::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Orvalle_UBI>(p);
}

BB_SCHEME_REGISTER(0x114, "BBM_Orvalle_UBI", kFile, &BBMgr_Orvalle_UBI::Construct);
