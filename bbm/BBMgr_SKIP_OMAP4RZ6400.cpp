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

namespace {
const char* const _BBSchemeName = "SKIP OMAP4RZ6400";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0xe4;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_SKIP_OMAP4RZ6400::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
