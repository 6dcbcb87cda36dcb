#include "bbm/BBMgr_Skip_Kelvora.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Kelvora";
const uint32_t kMarkBytes[] = {5, 21, 37, 53};
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_Kelvora::kDesc = {
    .dtor_text = "BBMgr_Skip_Kelvora: dtor\n",
    .file = kFile,
    .special_mark = true,
};

const BBMgr_SkipRequiredGood::Area BBMgr_Skip_Kelvora::kArea = {
    .report_name = "BBMgr_Skip_Kelvora",
    .from_settings = false,
    .start = 0,
    .size = 10,
    .mark_bytes_x8 = kMarkBytes,
    .mark_code_x8 = BBMARK_CODE_LOW_ANY,
};

BadBlockMgr* BBMgr_Skip_Kelvora::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_Kelvora>(p);
}

BB_SCHEME_REGISTER(0x58, "Skip_Kelvora", kFile, &BBMgr_Skip_Kelvora::Construct);
