/*
 * Registers scheme 0x101, whose one difference from its base class is a start block: OnInitialize
 * stores it, and QueryExpOnChipECCState compares block numbers with it.
 */
#include "bbm/bbt/BBMgr_MPF_IECC.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MPF_IECC";
}  // namespace

const BBMgr_GMPF_NFC_Family::Desc BBMgr_MPF_IECC::kDesc = {"BBMgr_MPF_IECC: dtor\n",
                                                           kFile,
                                                           "BBMgr_MPF_IECC",
                                                           BANNER_E::DATE_ONLY,
                                                           TABLE_E::NONE,
                                                           PLACE_E::TABLE_PARTITION,
                                                           0,
                                                           0,
                                                           false,
                                                           false,
                                                           false,
                                                           false,
                                                           0,
                                                           "",
                                                           true};

BadBlockMgr* BBMgr_MPF_IECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_MPF_IECC>(p);
}

void BBMgr_MPF_IECC::OnInitialize() {
  // Preset to the block count, one past the last block, so that without the setting no device
  // block reaches the limit. Left at the field's initial 0, block 0 and up would answer 15.
  m_iecc_start = m_dev_blocks;
  m_flashapi_p->SFValueGet("Internal ECC Starting Block #", &m_iecc_start);
}

// The sign is tested before the cast, as -1 would become 4294967295 and pass the limit. With a
// start of 1000, block 999 gives 0 and block 1000 gives 15.
int BBMgr_MPF_IECC::QueryExpOnChipECCState(int blk) {
  return blk >= 0 && static_cast<uint32_t>(blk) >= m_iecc_start ? 15 : 0;
}

BB_SCHEME_REGISTER(0x101, "MPF IECC", kFile, &BBMgr_MPF_IECC::Construct);
