#include "bbm/bbt/BBMgr_Skip_TQ_BBT_MPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_TQ_BBT_MPF";
}  // namespace

const BBMgr_TQ_BBT_Family::Form BBMgr_TQ_BBT_MPF::kForm = {PARTS_E::SELECTED, false, false, 2, 31, kFile};

BadBlockMgr* BBMgr_TQ_BBT_MPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TQ_BBT_MPF>(p);
}

BB_SCHEME_REGISTER(0xf4, "Skip_TQ_BBT_MPF", kFile, &BBMgr_TQ_BBT_MPF::Construct);
