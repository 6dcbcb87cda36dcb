#include "bbm/bbt/BBMgr_Skip_TQ_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_TQ_BBT";
}  // namespace

const BBMgr_TQ_BBT_Family::Form BBMgr_TQ_BBT::kForm = {PARTS_E::NONE, false, false, 2, 31, kFile};

BadBlockMgr* BBMgr_TQ_BBT::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_TQ_BBT>(p);
}

BB_SCHEME_REGISTER(0xe3, "Skip_TQ_BBT", kFile, &BBMgr_TQ_BBT::Construct);
