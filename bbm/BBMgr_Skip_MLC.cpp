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

BB_SCHEME_REGISTER(0x62, "Skip Bad Blocks for MLC", kFile, &BBMgr_Skip_MLC::Construct);
