#include "bbm/fs/BBMgr_Monahans_FX41_MIX.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_FX41_MIX";
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
  fc_printf("BBMgr_Monahans_FX41_MIX: dtor\n");
}

const char* BBMgr_Monahans_FX41_MIX::FileName() const {
  return kFile;
}

void BBMgr_Monahans_FX41_MIX::ReadSettings() {
  uint32_t f = 6;
  m_flashapi_p->SFValueGet("MONFX41_MIX: Monahans blocks", &f);
  uint32_t t = f > 0 ? f - 1 : 0;
  m_flashapi_p->SFValueGet("MON: Number of Reserved blocks", &t);
  m_fx_start = f;
  m_tail = t;
  m_offset = 0;
  m_flashapi_p->EvtLogPost(TextFormat("Monahans Managed Area takes #%u blocks(in the front of the chip) and "
                                      "reserved #%u blocks for BB(at the end of the chip)\n",
                                      f, t)
                               .c_str());
  if (static_cast<uint64_t>(f) + t >= std::min(m_dev_blocks, m_img_blocks))
    Raise(EXC_PARAMETER, __LINE__, FileName(), "FlashFX area lies outside the device.");
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Monahans_FX41_MIX>(p);
}

BB_SCHEME_REGISTER(0xec, "Monahans_FX41_MIX", kFile, &BBMgr_Monahans_FX41_MIX::Construct);
