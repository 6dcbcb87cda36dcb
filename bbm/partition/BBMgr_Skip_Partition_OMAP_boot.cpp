#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_SkipMPF_OMAP.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Partition_OMAP_boot";
}

const BBMgr_SmpFamily::Desc BBMgr_SkipMPF_OMAP::kDesc = {
    .dtor_text = "BBMgr_SkipMPF: dtor\n",
    .file = kFile,
    .partitions = 16,
    .first_tail = 1,
    .gaps = false,
    .descriptor = false,
    .pairs = false,
};

void BBMgr_SkipMPF_OMAP::OnTableRead() {
  if (m_part_count == 0) return;
  for (uint32_t b = m_part_start[0]; b < m_part_end[0] && b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, true);
  if (m_part_end[0] < m_dev_blocks) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_part_end[0], false);
  m_part_length[0] = m_part_size[0] - 1;
}

void BBMgr_SkipMPF_OMAP::OnMapsAllocated() {
  const uint64_t block_bytes = uint64_t{m_pages_per_blk} * m_page_bytes;
  void* ws = nullptr;
  const uint32_t ws_bytes = m_flashapi_p->WorkSpaceGet(&ws);
  if (ws == nullptr || ws_bytes < block_bytes)
    Raise(EXC_WORKSPACE, __LINE__, kFile, "Work Space not large enough, check Database !!!");
  void* image = nullptr;
  const uint32_t got = m_flashapi_p->ImageBufGet(0, &image, static_cast<uint32_t>(block_bytes));
  if (image == nullptr || got < block_bytes) Raise(EXC_ALG_FAULT, __LINE__, kFile, "ImageBufGet Failed");
  m_boot_copy_p = static_cast<uint8_t*>(ws);
  std::memcpy(m_boot_copy_p, image, block_bytes);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& ipi) {
  if (m_part_count == 0 || blk > m_part_end[0] || m_boot_copy_p == nullptr) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
    return;
  }
  if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_boot_copy_p + uint64_t{page} * m_page_bytes;
}

BadBlockMgr* BBMgr_SkipMPF_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SkipMPF_OMAP>(p);
}

BB_SCHEME_REGISTER(0x78, "Skip with Partition style", kFile, &BBMgr_SkipMPF_OMAP::Construct);
