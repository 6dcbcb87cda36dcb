#include "bbm/BBMgr_Pendrak_Nav_Skip.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Pendrak_Nav_Skip";
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Pendrak_Nav_Skip::kDesc = {
    .dtor_text = "BBMgr_Pendrak_Nav_Skip: dtor\n",
    .file = kFile,
};

BadBlockMgr* BBMgr_Pendrak_Nav_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Pendrak_Nav_Skip>(p);
}

namespace {
const char* const _BBSchemeName = "Pendrak Navigation Skip";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0x17;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Pendrak_Nav_Skip::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
