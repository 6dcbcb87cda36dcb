#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_SkipMPF.h"

const BBMgr_SmpFamily::Desc BBMgr_SkipMPF::kDesc = {
    .dtor_text = "BBMgr_SkipMPF: dtor\n",
    .file = "..\\BBMgr_Skip_Partition",
    .partitions = 28,
    .first_tail = 0,
    .gaps = true,
    .descriptor = true,
    .pairs = false,
};

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SkipMPF>(p);
}

BB_SCHEME_REGISTER(0x42, "Skip with Partition style", "..\\BBMgr_Skip_Partition", &BBMgr_SkipMPF::Construct);
