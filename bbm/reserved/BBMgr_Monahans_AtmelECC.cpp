#include "bbm/reserved/BBMgr_Monahans_AtmelECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_AtmelECC";
}  // namespace

const BBMgr_Monahans::MON_DESC BBMgr_Monahans_AtmelECC::kDesc = {"BBMgr_Monahans_AtmelECC", kFile,
                                                                 MON_SPARE_2_3B, false};

void BBMgr_Monahans_AtmelECC::ReadMemberSettings() {
  uint32_t v = 0;
  m_ecc_byte_swap = m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0 ? 1 : 0;
}

BadBlockMgr* BBMgr_Monahans_AtmelECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans_AtmelECC>(p);
}

BB_SCHEME_REGISTER(0xc9, "Monahans with AtmelECC", kFile, &BBMgr_Monahans_AtmelECC::Construct);
