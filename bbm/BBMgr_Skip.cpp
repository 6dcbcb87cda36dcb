#include "bbm/BBMgr_Skip.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

BBMgr_Skip::~BBMgr_Skip() {
  fc_printf("BBMgr_Skip: dtor\n");
}

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  BlockNumTranslate(logical, phys, 0);
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t BBMgr_Skip::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  SkipWalk(logical, phys, start);
  CheckTranslatedRange(phys, __LINE__, "..\\BBMgr_Skip");
}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip>(p);
}

BB_SCHEME_REGISTER(0x1, "Skip Bad Blocks", "..\\BBMgr_Skip", &BBMgr_Skip::Construct);
