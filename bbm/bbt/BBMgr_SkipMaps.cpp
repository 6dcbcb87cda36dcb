#include "bbm/bbt/BBMgr_SkipMaps.h"

#include <algorithm>

#include "bbm/reserved/BBListWalk.h"

BBMgr_SkipMaps::BBMgr_SkipMaps(const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_file(file) {}

BBMgr_SkipMaps::~BBMgr_SkipMaps() {
  ReleaseMaps();
}

void BBMgr_SkipMaps::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (uint32_t k = 0; k < 4; ++k)
    phys[k] = m_map_p[k] != nullptr && logical < m_dev_blocks ? m_map_p[k][logical] : NO_BLOCK;
}

uint32_t BBMgr_SkipMaps::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_SkipMaps::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

bool BBMgr_SkipMaps::BadBlocksReadNotify() {
  if (BBMgr_Skip::BadBlocksReadNotify()) return true;
  for (uint32_t*& map : m_map_p) std::fill_n(map, m_dev_blocks, NO_BLOCK);
  uint32_t phys[4];
  for (uint32_t j = 0; j < m_dev_blocks - m_blk_bad_max; ++j) {
    BBMgr_Skip::BlockNumTranslate(j, phys);
    for (uint32_t k = 0; k < 4; ++k) m_map_p[k][j] = phys[k];
  }
  return MapLastBlocks();
}

void BBMgr_SkipMaps::AllocateMaps(const char* text, bool refill_held) {
  for (uint32_t*& map : m_map_p) {
    if (map != nullptr && !refill_held) continue;
    if (map == nullptr) map = static_cast<uint32_t*>(m_flashapi_p->MemBufGet(m_dev_blocks * 4));
    if (map == nullptr) Raise(EXC_PARAMETER, __LINE__, m_file, text);
    std::fill_n(map, m_dev_blocks, NO_BLOCK);
  }
}

void BBMgr_SkipMaps::ClearMaps() {
  for (uint32_t*& map : m_map_p)
    if (map != nullptr) std::fill_n(map, m_dev_blocks, NO_BLOCK);
}

void BBMgr_SkipMaps::MapTopDown(uint32_t k, uint32_t count) {
  const BBListWalk list = BBListWalk::Of(*this, static_cast<int>(k));
  // Logical block dev - 1 takes the highest good block, dev - 2 the next one below, ...
  for (uint32_t n = 0; n < count; ++n)
    m_map_p[k][m_dev_blocks - 1 - n] = list.NthGoodDown(m_dev_blocks - 1, n, 0);
}

void BBMgr_SkipMaps::ReleaseMaps() {
  for (uint32_t*& map : m_map_p) {
    MemBufRelease(map);
    map = nullptr;
  }
}

void BBMgr_SkipMaps::MemBufRelease(void* p) {
  if (p == nullptr || m_flashapi_p == nullptr) return;
  try {
    m_flashapi_p->MemBufFree(p);
  } catch (...) {
  }
}
