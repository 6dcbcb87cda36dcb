#include "bbm/fs/BBMgr_TI_XL_FFX3.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TI_XL_FFX3";
constexpr const char* kOrder = "Image 1 followed by 2 then File System";
}  // namespace

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
  fc_printf("BBMgr_TI_XL_FFX3: dtor\n");
}

const char* BBMgr_TI_XL_FFX3::FileName() const {
  return kFile;
}

void BBMgr_TI_XL_FFX3::Initialize() {
  m_blk_bad_max = m_dev_blocks * 24 / 1024;
  BadBlockMgr::Initialize();
  for (uint32_t& c : m_bad_blk_cnt) c = 0;
  m_flashapi_p->SFValueGet("TI Parition: 1st Image Start Block", &m_start1);
  m_flashapi_p->SFValueGet("TI Partition: 1st Image Code Size (blocks)", &m_size1);
  m_flashapi_p->SFValueGet("TI Partition: 2nd Image Start Block", &m_start2);
  m_flashapi_p->SFValueGet("TI Partition: 2nd Image Code Size (blocks)", &m_size2);
  m_flashapi_p->SFValueGet("TI Partition: FS Image Start Block", &m_fs_start);
  m_flashapi_p->EvtLogPost(
      TextFormat("1st ptn, start at blk #%u, total #%u blks\n", m_start1, m_size1).c_str());
  m_flashapi_p->EvtLogPost(
      TextFormat("2nd ptn, start at blk #%u, total #%u blks\n", m_start2, m_size2).c_str());
  m_flashapi_p->EvtLogPost(TextFormat("FFX ptn, start at blk #%u\n", m_fs_start).c_str());
  const uint64_t end1 = static_cast<uint64_t>(m_start1) + m_size1;
  const uint64_t end2 = static_cast<uint64_t>(m_start2) + m_size2;
  if (!(m_start1 < m_start2 && m_start2 < m_fs_start) || end1 > m_start2 || end2 > m_fs_start ||
      m_fs_start >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, FileName(), kOrder);
  m_pad1 = m_start2 - static_cast<uint32_t>(end1);
  m_pad2 = m_fs_start - static_cast<uint32_t>(end2);
  if (!m_map_p.Obtain(m_flashapi_p, 4 * m_dev_blocks, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, FileName(), "Malloc is not successful.");
  for (uint64_t b = end1; b < m_start2; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), false);
  for (uint64_t b = end2; b < m_fs_start; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), false);
  m_flashapi_p->SectorSelApply();
  m_map_from = m_fs_start;
  InitArea(false);  // the erase-block field is the block's word count
  if (m_fs_start >= m_rba_start) Raise(EXC_PARAMETER, __LINE__, FileName(), kOrder);
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint32_t* t = Table(d);
    std::fill(t, t + m_dev_blocks, NO_BLOCK);
    uint32_t p = 0;
    for (uint32_t l = 0; l < m_start1 + m_size1; ++l, ++p) {
      while (p < m_start2 && IsListedBad(d, p)) ++p;
      t[l] = p;
    }
    p = m_start2;
    for (uint32_t l = m_start2; l < m_start2 + m_size2; ++l, ++p) {
      while (p < m_fs_start && IsListedBad(d, p)) ++p;
      t[l] = p;
    }
  }
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t n = m_bad_blk_cnt[d];
    const uint32_t skt = SocketNumChange(static_cast<uint32_t>(d) + 1);
    std::string line;
    if (n > m_blk_bad_max) {
      line =
          TextFormat("Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n, skt, m_blk_bad_max);
    } else {
      uint32_t k = 0, j = 0;
      const uint32_t cnt = std::min(n, m_bad_blk_list_cap);
      for (uint32_t i = 0; i < cnt; ++i) {
        const uint32_t b = m_bad_blk_list_p[d][i].block;
        if (b < m_start2)
          ++k;
        else if (b < m_fs_start)
          ++j;
      }
      if (k > m_pad1)
        line = TextFormat(
            "There are too many bad blocks in Image 1 on the device need:%u blocks of padding on DUT%u \n",
            m_pad1, skt);
      else if (j > m_pad2)
        line = TextFormat(
            "There are too many bad blocks in Image 2 on the device need:%u blocks of padding on DUT%u \n",
            m_pad2, skt);
    }
    if (line.empty()) continue;
    m_flashapi_p->EvtLogPost(line.c_str());
    if (FailSocket(d)) stop = true;
  }
  if (stop) return true;
  MapBlocks();
  return BMPBufferGenerate();
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  if (logical < m_fs_start) {
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_map_p.Held() ? Table(d)[logical] : NO_BLOCK;
    return;
  }
  BBMgrDatalight_v3::BlockNumTranslate(logical, phys);
}

FlashFxBmpPage::Fields BBMgr_TI_XL_FFX3::PageFields() const {
  FlashFxBmpPage::Fields f = BBMgrDatalight_v3::PageFields();
  const uint32_t a = m_dev_blocks - m_fs_start;
  f.blocks = a - a * 3 / 128;
  InsertParityBit(f.blocks, 1, 31);
  uint32_t erase = (m_page_size * m_pages_per_blk) & 0xFFFFu;
  InsertParityBit(erase, 1, 15);
  f.erase = static_cast<uint16_t>(erase);
  return f;
}

BadBlockMgr* BBMgr_TI_XL_FFX3::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TI_XL_FFX3>(p);
}

BB_SCHEME_REGISTER(0x8d, "TI X-Loader and FFX3.0", kFile, &BBMgr_TI_XL_FFX3::Construct);
