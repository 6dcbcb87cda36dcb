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

BB_SCHEME_REGISTER(0x17, "Pendrak Navigation Skip", kFile, &BBMgr_Pendrak_Nav_Skip::Construct);
