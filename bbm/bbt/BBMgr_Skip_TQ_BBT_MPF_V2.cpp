#include "bbm/bbt/BBMgr_Skip_TQ_BBT_MPF_V2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_TQ_BBT_MPF_V2";
}  // namespace

const BBMgr_TQ_BBT_Family::Form BBMgr_Skip_TQ_BBT_MPF_V2::kForm = {PARTS_E::GAPS, true, true, 4, 64, kFile};

BadBlockMgr* BBMgr_Skip_TQ_BBT_MPF_V2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_TQ_BBT_MPF_V2>(p);
}

BB_SCHEME_REGISTER(0x110, "Skip TQ BBT MPF V2", kFile, &BBMgr_Skip_TQ_BBT_MPF_V2::Construct);
