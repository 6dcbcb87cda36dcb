#include "bbm/reserved/BBMgr_Monahans_InternalECC_V2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_InternalECC_V2";
}  // namespace

const BBMgr_Monahans::MON_DESC BBMgr_Monahans_InternalECC_V2::kDesc = {"BBMgr_Monahans_InternalECC_V2", kFile,
                                                                       MON_SPARE_OMAP, false};

void BBMgr_Monahans_InternalECC_V2::ReadMemberSettings() {
  uint32_t v = 0;
  m_sw_ecc_blocks = m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v) ? v : 1;
}

int BBMgr_Monahans_InternalECC_V2::QueryExpOnChipECCState(int blk) {
  return blk >= 0 && static_cast<uint32_t>(blk) < m_sw_ecc_blocks ? 0 : 0xF;
}

BadBlockMgr* BBMgr_Monahans_InternalECC_V2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans_InternalECC_V2>(p);
}

BB_SCHEME_REGISTER(0xe9, "Monahans with InternalECC V2", kFile, &BBMgr_Monahans_InternalECC_V2::Construct);
