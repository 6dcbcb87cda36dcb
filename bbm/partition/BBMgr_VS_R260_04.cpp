#include "bbm/partition/BBMgr_VS_R260_04.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_VS_R260_04";
}  // namespace

const BBMgr_QualcommMPF_21::Variant BBMgr_VS_R260_04::kVastrel = {
    .dtor_text = "BBMgr_VS_R260_04: dtor\n",
    .file = kFile,
    .vastrel = true,
};

BadBlockMgr* BBMgr_VS_R260_04::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_VS_R260_04>(p);
}

BB_SCHEME_REGISTER(0xb6, "Vastrel R260 0.4", kFile, &BBMgr_VS_R260_04::Construct);
