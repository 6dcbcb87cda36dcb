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

BB_SCHEME_REGISTER(0x5e, "Skip with Required Good Blocks", kFile, &BBMgr_Skip_RGB::Construct);
