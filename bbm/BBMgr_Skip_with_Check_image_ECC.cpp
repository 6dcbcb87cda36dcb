#include "bbm/BBMgr_Skip_with_Check_image_ECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_with_Check_image_ECC";
}  // namespace

const BBMgr_SkipFixedBlock0::Desc BBMgr_Skip_with_Check_image_ECC::kDesc = {
    .dtor_text = "BBMgr_Skip_with_Check_image_ECC: dtor\n",
    .file = kFile,
    .check_block0 = false,
    .bbm_style_erase = true,
};

BadBlockMgr* BBMgr_Skip_with_Check_image_ECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_with_Check_image_ECC>(p);
}

BB_SCHEME_REGISTER(0xfe, "Skip with Check image ECC", kFile, &BBMgr_Skip_with_Check_image_ECC::Construct);
