#include "bbm/fs/BBMgr_QualcommEfsFamily.h"

#include <algorithm>

#include "bbm/reserved/BBListWalk.h"

BBMgr_QualcommEfsFamily::~BBMgr_QualcommEfsFamily() {
  ReleaseMaps();
}

void BBMgr_QualcommEfsFamily::ReleaseMaps() noexcept {
  for (uint32_t*& map : m_map_p) {
    if (map != nullptr) {
      try {
        m_flashapi_p->MemBufFree(map);
      } catch (...) {
      }
    }
    map = nullptr;
  }
}

void BBMgr_QualcommEfsFamily::Initialize() {
  BBMgr_Qualcomm::Initialize();
  m_flashapi_p->SFValueGet(m_key_dev_start, &m_dev_fs_start);
  m_flashapi_p->SFValueGet(m_key_img_start, &m_img_fs_start);
  m_flashapi_p->SFValueGet(m_key_boot_size, &m_boot_size);
  if (m_dev_fs_start < m_img_fs_start)
    Raise(EXC_PARAMETER, __LINE__, m_file, "Device FS start is less than the Image FS start.");
  if (m_boot_size > m_dev_fs_start)
    Raise(EXC_PARAMETER, __LINE__, m_file, "Boot/Code partition exceeds the Device FS start.");
  if (m_dev_fs_start >= m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, m_file, "Device FS start exceeds device size.");
  m_padding = m_dev_fs_start - m_boot_size;
  for (uint32_t*& map : m_map_p) {
    if (map != nullptr) continue;
    map = static_cast<uint32_t*>(m_flashapi_p->MemBufGet(m_dev_blocks * sizeof(uint32_t)));
    if (map == nullptr) Raise(EXC_PARAMETER, __LINE__, m_file, "No enough memory for the block map");
    std::fill_n(map, m_dev_blocks, NO_BLOCK);
  }
  for (uint32_t b = m_boot_size; b < m_img_fs_start; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
}

void BBMgr_QualcommEfsFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d)
    phys[d] = m_map_p[d] != nullptr && logical < m_dev_blocks ? m_map_p[d][logical] : NO_BLOCK;
}

bool BBMgr_QualcommEfsFamily::FailDut(int d, const char* line) {
  m_flashapi_p->EvtLogPost(line);
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0;
}

uint32_t BBMgr_QualcommEfsFamily::BadUpToFsStart(int d) const {
  return BBListWalk::Of(*this, d).CountInRange(0, m_dev_fs_start + 1);
}

bool BBMgr_QualcommEfsFamily::FailPadding(int d) {
  return FailDut(
      d, TextFormat("There are too many bad blocks before the FS start on the device need:%d blocks of "
                    "padding on DUT%d \n",
                    static_cast<int>(m_padding), static_cast<int>(SocketOf(d)))
             .c_str());
}

bool BBMgr_QualcommEfsFamily::BuildMaps(bool gap_continues, const bool failed[MAX_SOCKET_NUM]) {
  bool stop = false;
  const uint32_t blocks = NumBlocksProgGet();
  const uint32_t efs_from = std::max(m_boot_size, m_img_fs_start);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint32_t* map = m_map_p[d];
    if (map == nullptr) continue;
    std::fill_n(map, m_dev_blocks, NO_BLOCK);
    const BBListWalk list = BBListWalk::Of(*this, d);
    // Boot/code partition (and, for members, the gap): the next good block from 0 upward.
    uint32_t phys = 0;
    const uint32_t walk_end = gap_continues ? efs_from : m_boot_size;
    for (uint32_t l = 0; l < walk_end; ++l) {
      const bool gap = l >= m_boot_size;
      const uint32_t p = list.FirstGoodUp(phys, gap ? m_dev_fs_start : m_dev_blocks);
      if (p == NO_BLOCK) {
        if (gap) m_flashapi_p->SectorSelSet(SECT_SEL_ERASE, l, false);
        continue;
      }
      map[l] = p;
      phys = p + 1;
    }
    // EFS area: the next good block from the device FS start upward.
    phys = m_dev_fs_start;
    bool short_of_blocks = false;
    for (uint32_t l = efs_from; l < blocks; ++l) {
      const uint32_t p = list.FirstGoodUp(phys, m_dev_blocks);
      if (p == NO_BLOCK) {
        short_of_blocks = true;
        break;
      }
      map[l] = p;
      phys = p + 1;
    }
    if (short_of_blocks && !failed[d])
      stop = FailDut(d, TextFormat("Not enough good blocks for the FS area on DUT%d \n",
                                   static_cast<int>(SocketOf(d)))
                            .c_str()) ||
             stop;
  }
  if (gap_continues) m_flashapi_p->SectorSelApply();
  return stop;
}
