#include "bbm/bbt/BBMgr_GMPF_NFC_IMX35_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX35_BBT";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_GMPF_NFC_IMX35_BBT::kDesc = {"BBMgr_GMPF_NFC_IMX35_BBT: dtor\n",
                                                                     kFile,
                                                                     "BBMgr_GMPF_NFC_BBT_ECC",
                                                                     BANNER_E::WITH_SETTINGS,
                                                                     TABLE_E::RS_ALL,
                                                                     PLACE_E::TABLE_PARTITION,
                                                                     2,
                                                                     1,
                                                                     true,
                                                                     true,
                                                                     false,
                                                                     true,
                                                                     1,
                                                                     "",
                                                                     true};

BadBlockMgr* BBMgr_GMPF_NFC_IMX35_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GMPF_NFC_IMX35_BBT>(p);
}

BB_SCHEME_REGISTER(0xdc, "Generic MPF NFC BBT ECC", kFile, &BBMgr_GMPF_NFC_IMX35_BBT::Construct);
