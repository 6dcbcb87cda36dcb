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

BBMgr_MODE5::BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS) : BBMgr_MarlowinMode(kDesc, BB_SCHEME_CTOR_ARGS) {}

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
