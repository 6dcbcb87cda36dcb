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

BB_SCHEME_REGISTER(0xc0, "Skip With Monahans ECC", kFile, &BBMgr_Skip_Monahans_ECC::Construct);
