#include "bbm/BBMgr_1000_Logical_Block_Skip_2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_1000_Logical_Block_Skip_2";
}  // namespace

const BBMgr_ZonedSkip::Desc BBMgr_2_1000_LogBlock_Skip::kDesc = {
    .lead = 0,
    .zone_bad_max = BBMgr_ZonedSkip::kZoneSpare,
    .file = kFile,
};

BBMgr_2_1000_LogBlock_Skip::BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_ZonedSkip(kDesc, BB_SCHEME_CTOR_ARGS) {}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() {
  fc_printf("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_2_1000_LogBlock_Skip>(p);
}

BB_SCHEME_REGISTER(0x36, "1000 Logical Block Skip 2.0", kFile, &BBMgr_2_1000_LogBlock_Skip::Construct);
