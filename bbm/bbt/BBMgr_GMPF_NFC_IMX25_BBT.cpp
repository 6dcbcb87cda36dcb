#include "bbm/bbt/BBMgr_GMPF_NFC_IMX25_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GMPF_NFC_IMX25_BBT";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_GMPF_NFC_IMX25_BBT::kDesc = {"BBMgr_GMPF_NFC_IMX25_BBT: dtor\n",
                                                                     kFile,
                                                                     "BBMgr_GMPF_NFC_IMX25_BBT",
                                                                     BANNER_E::WITH_SETTINGS,
                                                                     TABLE_E::RS_IMX25,
                                                                     PLACE_E::TABLE_PARTITION,
                                                                     2,
                                                                     0,
                                                                     true,
                                                                     true,
                                                                     true,
                                                                     true,
                                                                     1,
                                                                     "",
                                                                     true};

BadBlockMgr* BBMgr_GMPF_NFC_IMX25_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GMPF_NFC_IMX25_BBT>(p);
}

BB_SCHEME_REGISTER(0xfc, "Generic MPF NFC IMX25 BBT", kFile, &BBMgr_GMPF_NFC_IMX25_BBT::Construct);
