#include "bbm/BBMgr_ORB_Family.h"

#include <algorithm>
#include <string>

namespace {

// One boot-area geometry.
struct BootArea {
  uint32_t main_words;
  uint32_t pages_per_blk;
  uint32_t area;
  uint32_t spares;
};

constexpr BootArea kBootAreas[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

constexpr const char* kNotInTable = "Device with these parameters is not found in table";

}  // namespace

BBMgr_ORB_Family::BBMgr_ORB_Family(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_area(0), m_spares(0), m_allowable(0), m_map_p{}, m_desc(desc) {
  const BootArea* row = nullptr;
  for (const BootArea& r : kBootAreas) {
    if (r.main_words == m_page_size && r.pages_per_blk == m_pages_per_blk) {
      row = &r;
      break;
    }
  }
  // A device smaller than its boot area would get replacement blocks beyond its end.
  if (row == nullptr || row->area > m_dev_blocks) Raise(EXC_BLOCK_RANGE, __LINE__, m_desc.file, kNotInTable);
  m_area = row->area;
  m_spares = row->spares;
  m_allowable = m_spares;
  for (uint32_t*& map : m_map_p) {
    map = new uint32_t[m_area];
    for (uint32_t b = 0; b < m_area; ++b) map[b] = b;
  }
}

BBMgr_ORB_Family::~BBMgr_ORB_Family() {
  for (uint32_t*& map : m_map_p) {
    delete[] map;
    map = nullptr;
  }
}

void BBMgr_ORB_Family::Initialize() {
  BadBlockMgr::Initialize();
  m_allowable = m_spares;
  uint32_t allowable = 0;
  if (m_desc.allowance_setting != nullptr && m_flashapi_p->SFValueGet(m_desc.allowance_setting, &allowable)) {
    // More bad blocks than spare blocks cannot all be replaced.
    if (allowable > m_spares) {
      Raise(EXC_PARAMETER, __LINE__, m_desc.file,
            TextFormat("Invalid setting for \"%s\"", m_desc.allowance_setting).c_str());
    }
    m_allowable = allowable;
  }
  for (uint32_t b = DataBlocks(); b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  m_flashapi_p->SectorSelApply();
}

void BBMgr_ORB_Family::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  // Only the data part is mapped; the spare part holds the replacements.
  if (logical >= DataBlocks()) Raise(EXC_BLOCK_RANGE, __LINE__, m_desc.file, nullptr);
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_map_p[d][logical];
}

uint32_t BBMgr_ORB_Family::NumBlocksProgGet() {
  return std::min(m_img_blocks, DataBlocks());
}

uint32_t BBMgr_ORB_Family::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

uint32_t BBMgr_ORB_Family::CountedBad(int dut) const {
  const uint32_t n = std::min(m_bad_blk_cnt[dut], m_bad_blk_list_cap);
  if (!m_desc.area_only) return n;
  uint32_t inside = 0;
  for (uint32_t k = 0; k < n; ++k) inside += m_bad_blk_list_p[dut][k].block < m_area ? 1u : 0u;
  return inside;
}

uint32_t BBMgr_ORB_Family::Replacement(int dut, uint32_t j) const {
  uint32_t good = 0;
  for (uint32_t c = m_area; c-- > DataBlocks();) {
    if (IsListedBad(dut, c)) continue;
    if (good == j) return c;
    ++good;
  }
  return NO_BLOCK;
}

bool BBMgr_ORB_Family::FailSocket(int dut, uint32_t count) {
  const uint32_t s = SocketNumChange(static_cast<uint32_t>(dut) + 1);
  const std::string line = m_desc.too_many_line(static_cast<int>(s), static_cast<int>(count));
  m_flashapi_p->EvtLogPost(line.c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) != 0;
}

bool BBMgr_ORB_Family::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t counted = CountedBad(d);
    bool failed = false;
    if (counted > m_allowable) {
      failed = true;
      if (!FailSocket(d, counted)) stop = true;
    }

    uint32_t* map = m_map_p[d];
    for (uint32_t b = 0; b < m_area; ++b) map[b] = b;
    const uint32_t n = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t b = list[k].block;
      if (b >= DataBlocks()) continue;
      uint32_t below = 0;
      for (uint32_t e = 0; e < n; ++e) below += list[e].block < b ? 1u : 0u;
      const uint32_t c = Replacement(d, below);
      map[b] = c;
      if (c == NO_BLOCK && !failed) {
        failed = true;
        if (!FailSocket(d, counted)) stop = true;
      }
    }
  }
  return stop;
}
