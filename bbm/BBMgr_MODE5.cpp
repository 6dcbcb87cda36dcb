#include "bbm/BBMgr_MODE5.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MODE5";
}  // namespace

const BBMgr_MarlowinMode::Desc BBMgr_MODE5::kDesc = {
    .tag = "NAND002GMODE5",
    .wide_count = true,
    .file = kFile,
};

BBMgr_MODE5::BBMgr_MODE5(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* api,
                         uint8_t data_width, uint32_t extra1, uint32_t extra2, uint32_t extra3,
                         uint32_t extra4, uint32_t extra5, uint32_t mark_offset)
    : BBMgr_MarlowinMode(kDesc, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                         api, data_width, extra1, extra2, extra3, extra4, extra5, mark_offset) {}

BBMgr_MODE5::~BBMgr_MODE5() {
  fc_printf("BBMgr_MODE5: dtor\n");
}

void BBMgr_MODE5::Initialize() {
  BBMgr_MarlowinMode::Initialize();
  const uint32_t n = NumBlocksProgGet();
  if (n == 0) return;
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, n - 1, true);
  m_flashapi_p->SectorSelSet(SECT_SEL_ERASE, n - 1, true);
  m_flashapi_p->SectorSelApply();
}

BadBlockMgr* BBMgr_MODE5::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MODE5>(p);
}

BB_SCHEME_REGISTER(0x48, "Marlowin Mode5 style", kFile, &BBMgr_MODE5::Construct);
