#include "bbm/BBMgr_Skip_MLC3.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC3";
}  // namespace

const BBMgr_SkipFamily::Desc BBMgr_Skip_MLC3::kDesc = {
    .dtor_text = "BBMgr_Skip_MLC3: dtor\n",
    .file = kFile,
};

void BBMgr_Skip_MLC3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& ipi) {
  BBMgr_SkipFamily::PageDataGet(blk, page, mode, data, ipi);
  SkipErasedPageWhileProgramming(blk, page, data);
}

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_MLC3>(p);
}

BB_SCHEME_REGISTER(0x8b, "Skip bad blocks MLC3", kFile, &BBMgr_Skip_MLC3::Construct);
