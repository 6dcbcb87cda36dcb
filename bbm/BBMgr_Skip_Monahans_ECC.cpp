#include "bbm/BBMgr_Skip_Monahans_ECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Monahans_ECC";
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_Monahans_ECC::kDesc = {
    .dtor_text = "BBMgr_Skip_Monahans_ECC: dtor\n",
    .file = kFile,
};

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_Monahans_ECC>(p);
}

namespace {
const char* const _BBSchemeName = "Skip With Monahans ECC";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0xc0;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip_Monahans_ECC::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
