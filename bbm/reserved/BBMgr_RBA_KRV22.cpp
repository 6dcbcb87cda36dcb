#include "bbm/reserved/BBMgr_RBA_KRV22.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_RBA_KRV22";
}  // namespace

const BBMgr_RbaTableFamily::RBA_DESC BBMgrRBAKRV22::kDesc = {
    "BBMgrRBAKRV22", kFile, 0x8192A5A7u, true, 4, false, RBA_CODE_BCH14};

BadBlockMgr* BBMgrRBAKRV22::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgrRBAKRV22>(p);
}

BB_SCHEME_REGISTER(0x118, "RBAKRV22", kFile, &BBMgrRBAKRV22::Construct);
