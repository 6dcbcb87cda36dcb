#include "bbm/bbt/BBMgr_GMPF_NFC_IMX27_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX27_BBT";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_GMPF_NFC_IMX27_BBT::kDesc = {"BBMgr_GMPF_NFC_IMX27_BBT: dtor\n",
                                                                     kFile,
                                                                     "BBMgr_GMPF_NFC_IMX27_BBT",
                                                                     BANNER_E::DATE_ONLY,
                                                                     TABLE_E::HAMMING_SCRATCH,
                                                                     PLACE_E::LAST_FOUR,
                                                                     2,
                                                                     2,
                                                                     false,
                                                                     false,
                                                                     true,
                                                                     false,
                                                                     0,
                                                                     "GMPF_NFC_IMX_ECC- ",
                                                                     false};

BadBlockMgr* BBMgr_GMPF_NFC_IMX27_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GMPF_NFC_IMX27_BBT>(p);
}

BB_SCHEME_REGISTER(0x10e, "Generic MPF IMX27 BBT", kFile, &BBMgr_GMPF_NFC_IMX27_BBT::Construct);
