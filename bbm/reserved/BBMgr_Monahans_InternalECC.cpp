#include "bbm/reserved/BBMgr_Monahans_InternalECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC";
}  // namespace

const BBMgr_Monahans::MON_DESC BBMgr_Monahans_InternalECC::kDesc = {"BBMgr_Monahans_InternalECC", kFile,
                                                                    MON_SPARE_INTERNAL, false};

int BBMgr_Monahans_InternalECC::QueryExpOnChipECCState(int) {
  return 0xF;
}

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans_InternalECC>(p);
}

BB_SCHEME_REGISTER(0xe6, "Monahans with InternalECC", kFile, &BBMgr_Monahans_InternalECC::Construct);
