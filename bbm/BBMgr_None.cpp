#include "bbm/BBMgr_None.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_None";
// Main-area words of the one page size that supports the alternative mark position.
constexpr uint32_t kMarkOffsetPageWords = 2048;
constexpr uint32_t kAltMarkOffset = 48;
}  // namespace

BBMgr_None::BBMgr_None(BB_SCHEME_CTOR_PARAMS) : BBMgr_None(kFile, BB_SCHEME_CTOR_ARGS) {}

BBMgr_None::BBMgr_None(const char* file, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_file(file) {
  uint32_t alt = 0;
  if (m_flashapi_p != nullptr && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &alt) && alt == 1) {
    if (m_page_size != kMarkOffsetPageWords)
      Raise(EXC_PARAMETER, __LINE__, m_file, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = kAltMarkOffset;
  }
}

BBMgr_None::~BBMgr_None() {
  fc_printf("BBMgr_None: dtor\n");
}

void BBMgr_None::CheckLogicalInDevice(uint32_t logical, const uint32_t phys[4], uint16_t line) const {
  if (logical >= m_dev_blocks) CheckTranslatedRange(phys, line, m_file);
}

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] = logical;
  CheckLogicalInDevice(logical, phys, __LINE__);
}

uint32_t BBMgr_None::NumBlocksProgGet() {
  return std::min(m_img_blocks, m_dev_blocks);
}

// Reading stops at the device's end too.
uint32_t BBMgr_None::NumBlocksReadGet() {
  return std::min(m_img_blocks, m_dev_blocks);
}

bool BBMgr_None::BadBlocksReadNotify() {
  return false;
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_None>(p);
}

BB_SCHEME_REGISTER(0x0, "None", "..\\BBMgr_None", &BBMgr_None::Construct);
