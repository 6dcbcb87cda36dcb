#include "bbm/BBMgr_Skip_MLC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC";
const uint32_t kEmptyPages[] = {2, 3, 4, 5, 126, 127};
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_MLC::kDesc = {
    .dtor_text = "BBMgr_Skip_MLC: dtor\n",
    .file = kFile,
    .block0_empty_pages = kEmptyPages,
};

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MLC>(p);
}

namespace {
const char* const _BBSchemeName = "Skip Bad Blocks for MLC";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0x62;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip_MLC::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
