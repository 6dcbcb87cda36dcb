#include "bbm/fs/BBMgr_UbiFamily.h"

#include <algorithm>
#include <cstring>

#include "bbm/reserved/BBListWalk.h"
#include "platform/bus/ByteOrder.h"

BBMgr_UbiFamily::~BBMgr_UbiFamily() {
  for (uint32_t*& map : m_map_p) {
    uint8_t* p = reinterpret_cast<uint8_t*>(map);
    FreeBuf(p);
    map = nullptr;
  }
  for (uint8_t*& p : m_hdr_page_p) FreeBuf(p);
  FreeBuf(m_blank_page_p);
}

void BBMgr_UbiFamily::FreeBuf(uint8_t*& p) noexcept {
  if (p != nullptr) {
    try {
      m_flashapi_p->MemBufFree(p);
    } catch (...) {
    }
  }
  p = nullptr;
}

void BBMgr_UbiFamily::ImageRead(uint64_t addr, uint8_t* out, uint32_t n) {
  void* src = nullptr;
  const uint32_t got =
      addr + n <= UINT32_MAX ? m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &src, n) : 0;
  if (got < n || src == nullptr) Raise(EXC_ALG_FAULT, __LINE__, m_file, "Image Error: Image too short.");
  std::memcpy(out, src, n);
}

uint8_t* BBMgr_UbiFamily::NewPage() {
  auto* p = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_bytes));
  if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, m_file, "Malloc is not successful.");
  std::memset(p, 0xFF, m_page_bytes);
  return p;
}

void BBMgr_UbiFamily::ReadTable() {
  uint8_t head[kFlagsAt + kMaxParts];
  ImageRead(0, head, sizeof head);
  const uint32_t count = plat::LoadLe32(head + kCountAt);
  if (count == 0) Raise(EXC_PARAMETER, __LINE__, m_file, "Image Error: Number of Partitions set to 0.");
  if (count > kMaxParts) Raise(EXC_PARAMETER, __LINE__, m_file, "Image Error: Too many partitions.");
  m_part_cnt = 0;
  m_total_blocks = 1;
  for (uint32_t i = 0; i < kMaxParts; ++i) {
    uint8_t e[16];
    std::memcpy(e, head + kEntriesAt + 16 * i, sizeof e);
    if (m_dev_word_size == 2) {
      for (uint32_t k = 0; k < sizeof e; k += 2) std::swap(e[k], e[k + 1]);
    }
    UBI_PART p{plat::LoadLe32(e), plat::LoadLe32(e + 4), plat::LoadLe32(e + 8), plat::LoadLe32(e + 12),
               head[kFlagsAt + i] == 1};
    if (p.lsize == 0) break;
    m_part[m_part_cnt++] = p;
    m_total_blocks += p.lsize;
  }
}

void BBMgr_UbiFamily::CheckTable() const {
  for (uint32_t i = 0; i < m_part_cnt; ++i) {
    const UBI_PART& p = m_part[i];
    if (p.lsize > p.psize)
      Raise(EXC_PARAMETER, __LINE__, m_file, "Image Error: Partition data exceeds partition size.");
    if (uint64_t{p.pstart} + p.psize > m_dev_blocks)
      Raise(EXC_ASSERT, __LINE__, m_file, "assert failed: endPart<m_dev_blocks");
    if (uint64_t{p.lstart} + 1 + p.lsize > m_img_blocks)
      Raise(EXC_PARAMETER, __LINE__, m_file, "Image Error: Partition exceeds image size.");
    for (uint32_t j = 0; j < i; ++j) {
      const UBI_PART& q = m_part[j];
      const bool phys = p.pstart < q.pstart + q.psize && q.pstart < p.pstart + p.psize;
      const bool logical = p.lstart < q.lstart + q.lsize && q.lstart < p.lstart + p.lsize;
      if (phys || logical) Raise(EXC_PARAMETER, __LINE__, m_file, "Partition overlap.");
    }
  }
}

void BBMgr_UbiFamily::BuildRanges() {
  m_range_cnt = 0;
  uint32_t next = m_total_blocks;
  for (uint32_t i = 0; i < m_part_cnt; ++i) {
    const UBI_PART& p = m_part[i];
    if (!p.ubi) continue;
    UBI_RANGE r{next, next + (p.psize - p.lsize), i};
    CheckRange(r);
    m_range[m_range_cnt++] = r;
    next = r.end;
  }
}

void BBMgr_UbiFamily::Initialize() {
  BBMgr_Qualcomm::Initialize();
  m_page_bytes = m_page_sz_bytes;
  m_range_cnt = 0;
  ReadTable();
  CheckTable();
  BuildRanges();
  FlashProgAPI* host = m_flashapi_p;
  host->SectorSelSet(SECT_SEL_PROGRAM, 0, false);
  host->SectorSelApply();
  uint32_t last = m_total_blocks;
  for (uint32_t k = 0; k < m_range_cnt; ++k) {
    const UBI_PART& p = m_part[m_range[k].part];
    for (uint32_t b = p.lstart + 1; b <= p.lstart + p.lsize; ++b)
      host->SectorSelSet(SECT_SEL_PROGRAM, b, true);
    for (uint32_t b = m_range[k].start; b < m_range[k].end; ++b)
      host->SectorSelSet(SECT_SEL_PROGRAM, b, true);
    host->SectorSelApply();
    last = std::max(last, m_range[k].end);
  }
  for (uint32_t b = last; b < m_img_blocks; ++b) host->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  SelectMore();
  host->SectorSelApply();
  for (uint32_t*& map : m_map_p) {
    if (map == nullptr) {
      map = static_cast<uint32_t*>(host->MemBufGet(m_img_blocks * sizeof(uint32_t)));
      if (map == nullptr) Raise(EXC_PARAMETER, __LINE__, m_file, "Malloc is not successful.");
    }
    std::fill_n(map, m_img_blocks, NO_BLOCK);
  }
  MakeHeaderPages();
  if (m_blank_page_p == nullptr) m_blank_page_p = NewPage();
}

void BBMgr_UbiFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d)
    phys[d] = m_map_p[d] != nullptr && logical < m_img_blocks ? m_map_p[d][logical] : NO_BLOCK;
}

uint32_t BBMgr_UbiFamily::NumBlocksProgGet() {
  return m_img_blocks;
}

bool BBMgr_UbiFamily::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  return MapBlocks();
}

bool BBMgr_UbiFamily::MapBlocks() {
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint32_t* map = m_map_p[d];
    if (map == nullptr) continue;
    std::fill_n(map, m_img_blocks, NO_BLOCK);
    const BBListWalk list = BBListWalk::Of(*this, d);
    for (uint32_t i = 0; i < m_part_cnt; ++i) {
      const UBI_PART& p = m_part[i];
      const uint32_t end = p.pstart + p.psize;
      if (list.CountInRange(p.pstart, end) > p.psize - p.lsize) {
        m_flashapi_p->EvtLogPost(TextFormat("Not enough blocks in partition %d on SKT %d \n",
                                            static_cast<int>(i),
                                            static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
                                     .c_str());
        stop =
            m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0 ||
            stop;
      }
      for (uint32_t j = 0; j < p.lsize; ++j) map[p.lstart + 1 + j] = list.NthGoodUp(p.pstart, j, end);
    }
    for (uint32_t k = 0; k < m_range_cnt; ++k) {
      const UBI_RANGE& r = m_range[k];
      const UBI_PART& p = m_part[r.part];
      for (uint32_t b = r.start; b < r.end; ++b)
        map[b] = list.NthGoodUp(p.pstart, p.lsize + (b - r.start), p.pstart + p.psize);
    }
  }
  return stop;
}

int BBMgr_UbiFamily::PartOfData(uint32_t blk) const {
  for (uint32_t i = 0; i < m_part_cnt; ++i) {
    if (blk >= m_part[i].lstart + 1 && blk <= m_part[i].lstart + m_part[i].lsize) return static_cast<int>(i);
  }
  return -1;
}

int BBMgr_UbiFamily::RangeOf(uint32_t blk) const {
  for (uint32_t k = 0; k < m_range_cnt; ++k) {
    if (blk >= m_range[k].start && blk < m_range[k].end) return static_cast<int>(k);
  }
  return -1;
}

void BBMgr_UbiFamily::PerDutPage(uint32_t blk, uint8_t* page, DATA_MODE_E& mode, uint8_t* data[4]) const {
  bool all = page != nullptr;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    data[d] = m_map_p[d] != nullptr && blk < m_img_blocks && m_map_p[d][blk] != NO_BLOCK ? page : nullptr;
    all = all && data[d] != nullptr;
  }
  mode = all ? DATA_MODE_COMMON : DATA_MODE_PER_DUT;
}
