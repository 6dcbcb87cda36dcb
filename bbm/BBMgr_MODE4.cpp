#include "bbm/BBMgr_MODE4.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MODE4";
}  // namespace

const BBMgr_MarlowinMode::Desc BBMgr_MODE4::kDesc = {
    .tag = "NAND128MMODE4",
    .wide_count = false,
    .file = kFile,
};

BBMgr_MODE4::BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS) : BBMgr_MarlowinMode(kDesc, BB_SCHEME_CTOR_ARGS) {}

BBMgr_MODE4::~BBMgr_MODE4() {
  fc_printf("BBMgr_MODE4: dtor\n");
}

BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MODE4>(p);
}

BB_SCHEME_REGISTER(0x35, "Marlowin Mode4 style", kFile, &BBMgr_MODE4::Construct);
