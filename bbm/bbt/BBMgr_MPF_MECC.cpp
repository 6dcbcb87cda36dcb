/*
 * Registers scheme 0xea, which adds no behaviour of its own: the base class gets kDesc through the
 * constructor and works from the choices in it, here the MECC table kind.
 */
#include "bbm/bbt/BBMgr_MPF_MECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_MECC";
}  // namespace

// The values are matched to the fields of Desc by position alone. Several neighbours share a type,
// so two swapped flags would still compile and silently change the scheme; keep the order in step
// with Desc.
const BBMgr_GMPF_NFC_Family::Desc BBMgr_MPF_MECC::kDesc = {"BBMgr_MPF_MECC: dtor\n",
                                                           kFile,
                                                           "BBMgr_MPF_MECC",
                                                           BANNER_E::WITH_SETTINGS,
                                                           TABLE_E::MECC,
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

BadBlockMgr* BBMgr_MPF_MECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MPF_MECC>(p);
}

BB_SCHEME_REGISTER(0xea, "MPF MECC", kFile, &BBMgr_MPF_MECC::Construct);
