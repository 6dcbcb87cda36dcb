#include "bbm/BBMgr_Skip_PrivateArea.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_PrivateArea";
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_PRA::kDesc = {
    .dtor_text = "BBMgr_Skip_PRA: dtor\n",
    .file = kFile,
};

void BBMgr_Skip_PRA::Initialize() {
  fc_printf("BBMgr_Skip_PRA::Initialize ()\n");
  BadBlockMgr::Initialize();
  if (m_spare_size != kLargePageSpareWords) Raise(EXC_PARAMETER, __LINE__, kFile, kLargePageOnly);
  uint32_t blocks = kDefaultPrivateBlocks;
  if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &blocks))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Missed Special Feature 'Blocks of Private Area'");
  // The area must fit on a socket with the most bad blocks allowed.
  const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  if (blocks > room)
    Raise(EXC_PARAMETER, __LINE__, kFile, "the value of 'Blocks of Private Area' is over range!");
  m_private_blocks = blocks;
  fc_printf("Blocks of Private Area=#%u\n", blocks);
}

uint32_t BBMgr_Skip_PRA::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_private_blocks);
}

BadBlockMgr* BBMgr_Skip_PRA::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_PRA>(p);
}

BB_SCHEME_REGISTER(0x6b, "Skip Bad Blocks within PrivateArea", kFile, &BBMgr_Skip_PRA::Construct);
