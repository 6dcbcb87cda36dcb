#include "bbm/fs/BBMgr_UBIFS.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_UBIFS";
}  // namespace

BBMgr_UBIFSMPF::~BBMgr_UBIFSMPF() {
  fc_printf("BBMgr_UBIFSMPF: dtor\n");
}

void BBMgr_UBIFSMPF::Initialize() {
  m_cut = false;
  BBMgr_UbiFamily::Initialize();
  fc_printf("UBI Loading complete\n");
}

void BBMgr_UBIFSMPF::CheckRange(UBI_RANGE& r) {
  if (r.end > m_img_blocks) {
    r.end = m_img_blocks;
    if (r.start > r.end) r.start = r.end;
    m_cut = true;
    m_cut_part = r.part;
  }
  if (r.end > m_img_blocks) Raise(EXC_ASSERT, __LINE__, kFile, "assert failed: dwEnd <= m_img_blocks");
}

void BBMgr_UBIFSMPF::SelectMore() {
  if (m_cut) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, 0, true);
}

void BBMgr_UBIFSMPF::MakeHeaderPages() {
  for (uint32_t i = 0; i < m_part_cnt; ++i) {
    if (!m_part[i].ubi || m_hdr_page_p[i] != nullptr) continue;
    m_hdr_page_p[i] = NewPage();
    ImageRead(uint64_t{i + 1} * m_page_bytes, m_hdr_page_p[i], m_page_bytes);
  }
}

bool BBMgr_UBIFSMPF::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  const bool stop = MapBlocks();
  if (m_cut) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
      if (m_map_p[d] != nullptr) m_map_p[d][0] = m_bad_blk_cnt[d] == 0 ? m_dev_blocks - 1 : NO_BLOCK;
    }
  }
  return stop;
}

void BBMgr_UBIFSMPF::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  if (blk == 0 && m_cut) {
    PerDutPage(blk, page == 0 ? m_hdr_page_p[m_cut_part] : nullptr, mode, data);
    return;
  }
  const int range = RangeOf(blk);
  if (range >= 0) {
    PerDutPage(blk, page == 0 ? m_hdr_page_p[m_range[range].part] : nullptr, mode, data);
    return;
  }
  BBMgr_UbiFamily::PageDataGet(blk, page, mode, data, ipi);
}

BadBlockMgr* BBMgr_UBIFSMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_UBIFSMPF>(p);
}

BB_SCHEME_REGISTER(0x11a, "UBIFS Multiple Partition Style", kFile, &BBMgr_UBIFSMPF::Construct);
