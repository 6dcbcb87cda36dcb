#include "bbm/BBMgr_Skip_MLC2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC2";
const uint32_t kEmptyPages[] = {4, 5, 6, 7, 8, 9, 126, 127};
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_MLC2::kDesc = {
    .dtor_text = "BBMgr_Skip_MLC2: dtor\n",
    .file = kFile,
    .block0_empty_pages = kEmptyPages,
};

BadBlockMgr* BBMgr_Skip_MLC2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MLC2>(p);
}

namespace {
const char* const _BBSchemeName = "Skip bad blocks MLC2";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0x8a;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip_MLC2::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
