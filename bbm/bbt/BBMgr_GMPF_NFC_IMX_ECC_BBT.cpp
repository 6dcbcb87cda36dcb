#include "bbm/bbt/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_GMPF_NFC_IMX_ECC_BBT::kDesc = {"BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n",
                                                                       kFile,
                                                                       "BBMgr_GMPF_NFC_IMX_ECC_BBT",
                                                                       BANNER_E::DATE_ONLY,
                                                                       TABLE_E::HAMMING_TEMPLATE,
                                                                       PLACE_E::TABLE_PARTITION,
                                                                       1,
                                                                       1,
                                                                       false,
                                                                       false,
                                                                       false,
                                                                       false,
                                                                       0,
                                                                       "GMPF_NFC_IMX_ECC- ",
                                                                       false};

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p);
}

BB_SCHEME_REGISTER(0xad, "Generic MPF NFC_IMX_ECC & BBT", kFile, &BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
