#include "bbm/BBMgr_Block0Only.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Block0Only";
// The host's sector selection of program, verify, read and blank check; a sector is a block.
constexpr int kSectSelProgram = 1;
}  // namespace

void BBMgr_Block0OnlyType::Announce() {
  fc_printf("BBMgr_Block0OnlyType: construct\n");
}

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() {
  fc_printf("BBMgr_Block0OnlyType: dtor\n");
}

void BBMgr_Block0OnlyType::Initialize() {
  fc_printf("*******StdNand was built at %s*******************\n", __TIME__);
  BBMgr_Skip::Initialize();
  m_flashapi_p->SectorSelSet(kSectSelProgram, 0, true);
  for (uint32_t b = 1; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  m_flashapi_p->SectorSelApply();
}

uint32_t BBMgr_Block0OnlyType::NumBlocksProgGet() {
  return std::min(m_dev_blocks, m_img_blocks);
}

void BBMgr_Block0OnlyType::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
  SkipWalk(logical, phys, start);
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    if (phys[i] >= m_dev_blocks) phys[i] = NO_BLOCK;
  }
}

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Block0OnlyType>(p);
}

BB_SCHEME_REGISTER(0xd1, "Block 0 Only", kFile, &BBMgr_Block0OnlyType::Construct);
