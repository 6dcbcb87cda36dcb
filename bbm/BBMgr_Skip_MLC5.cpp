#include "bbm/BBMgr_Skip_MLC5.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC5";
const uint32_t kEmptyPages[] = {4, 5, 6, 7, 8, 9, 126, 127};
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_MLC5::kDesc = {
    .dtor_text = "BBMgr_Skip_MLC5: dtor\n",
    .file = kFile,
    .block0_empty_pages = kEmptyPages,
};

BadBlockMgr* BBMgr_Skip_MLC5::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MLC5>(p);
}

BB_SCHEME_REGISTER(0xba, "Skip bad blocks MLC5", kFile, &BBMgr_Skip_MLC5::Construct);
