#include "bbm/BBMgr_ZonedSkip.h"

#include <algorithm>
#include <string>

BBMgr_ZonedSkip::BBMgr_ZonedSkip(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_zones(dev_blocks / kZoneBlocks), m_desc(desc) {}

BBMgr_ZonedSkip::~BBMgr_ZonedSkip() = default;

void BBMgr_ZonedSkip::Initialize() {
  m_zones = m_dev_blocks / kZoneBlocks;
  if (m_zones == 0) {
    Raise(EXC_PARAMETER, __LINE__, m_desc.file,
          "Device does not contain the correct number of blocks for this method");
  }
  BadBlockMgr::Initialize();
}

uint32_t BBMgr_ZonedSkip::ZoneOf(uint32_t logical) const {
  return logical < m_desc.lead ? 0 : (logical - m_desc.lead) / kZoneLogical;
}

uint32_t BBMgr_ZonedSkip::WalkStart(uint32_t logical) const {
  const uint32_t z = ZoneOf(logical);
  return z == 0 ? logical : logical + kZoneSpare * z - m_desc.lead;
}

void BBMgr_ZonedSkip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  SkipWalk(WalkStart(logical), phys, ZoneOf(logical) * kZoneBlocks);
  CheckTranslatedRange(phys, __LINE__, m_desc.file);
}

uint32_t BBMgr_ZonedSkip::NumBlocksProgGet() {
  if (m_zones == 0) return 0;
  // Every zone keeps its spare blocks; zone 0 lends one of them to its lead block.
  const uint64_t reserved = uint64_t{kZoneSpare} * m_zones - m_desc.lead;
  return reserved >= m_dev_blocks ? 0
                                  : std::min(m_img_blocks, m_dev_blocks - static_cast<uint32_t>(reserved));
}

uint32_t BBMgr_ZonedSkip::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

bool BBMgr_ZonedSkip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    const uint32_t n = std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    for (uint32_t z = 0; z < m_zones; ++z) {
      const uint64_t lo = uint64_t{z} * kZoneBlocks;
      uint32_t in_zone = 0;
      for (uint32_t k = 0; k < n; ++k)
        in_zone += list[k].block >= lo && list[k].block < lo + kZoneBlocks ? 1u : 0u;
      if (in_zone <= m_desc.zone_bad_max) continue;
      const std::string line = TextFormat("Too many bad blocks in DUT%d (Zone %d: %d blks)", d + 1,
                                          static_cast<int>(z), static_cast<int>(in_zone));
      m_flashapi_p->EvtLogPost(line.c_str());
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0)
        stop = true;
      break;
    }
  }
  return stop;
}
