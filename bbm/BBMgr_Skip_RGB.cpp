#include "bbm/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_RGB";
const uint32_t kMarkBytes[] = {5};
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_RGB::kDesc = {
    .dtor_text = "BBMgr_Skip_RGB: dtor\n",
    .file = kFile,
    .special_mark = true,
};

const BBMgr_SkipRequiredGood::Area BBMgr_Skip_RGB::kArea = {
    .report_name = "BBMgr_Skip_RGB",
    .from_settings = true,
    .start = 0,
    .size = 0,
    .mark_bytes_x8 = kMarkBytes,
    .mark_code_x8 = BBMARK_CODE_LOW_ALL,
};

BadBlockMgr* BBMgr_Skip_RGB::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_RGB>(p);
}

namespace {
const char* const _BBSchemeName = "Skip with Required Good Blocks";
const char* const _BBFileName = kFile;
const uint32_t _BBUniqueID = 0x5e;
const BadBlockMgr::BBSchemeCtor _fpBBSchemeCtr = &BBMgr_Skip_RGB::Construct;
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr);
}
[[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);
}  // namespace
