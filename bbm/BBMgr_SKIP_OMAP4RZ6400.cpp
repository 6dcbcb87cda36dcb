#include "bbm/BBMgr_SKIP_OMAP4RZ6400.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SKIP_OMAP4RZ6400";
}  // namespace

const BBMgr_SkipFixedBlock0::Desc BBMgr_SKIP_OMAP4RZ6400::kDesc = {
    .dtor_text = "BBMgr_SKIP_OMAP4RZ6400: dtor\n",
    .file = kFile,
    .check_block0 = true,
    .bbm_style_erase = false,
};

BadBlockMgr* BBMgr_SKIP_OMAP4RZ6400::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SKIP_OMAP4RZ6400>(p);
}

BB_SCHEME_REGISTER(0xe4, "SKIP OMAP4RZ6400", kFile, &BBMgr_SKIP_OMAP4RZ6400::Construct);
