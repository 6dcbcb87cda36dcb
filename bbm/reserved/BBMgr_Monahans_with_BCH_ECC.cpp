#include "bbm/reserved/BBMgr_Monahans_with_BCH_ECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_with_BCH_ECC";
}  // namespace

// The traces are those of the family's base.
const BBMgr_Monahans::MON_DESC BBMgr_Monahans_with_BCH_ECC::kDesc = {"BBMgr_Monahans", kFile,
                                                                     MON_SPARE_BOOT_BCH, false};

BadBlockMgr* BBMgr_Monahans_with_BCH_ECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans_with_BCH_ECC>(p);
}

BB_SCHEME_REGISTER(0xf8, "Monahans with BCH ECC", kFile, &BBMgr_Monahans_with_BCH_ECC::Construct);
