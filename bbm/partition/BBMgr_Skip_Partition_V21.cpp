#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_SkipMPF_V21.h"

const BBMgr_SmpFamily::Desc BBMgr_SkipMPF_V21::kDesc = {
    .dtor_text = "BBMgr_SkipMPF_V21: dtor\n",
    .file = "..\\BBMgr_Skip_Partition_V21",
    .partitions = 28,
    .first_tail = 0,
    .gaps = true,
    .descriptor = true,
    .pairs = true,
};

BadBlockMgr* BBMgr_SkipMPF_V21::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SkipMPF_V21>(p);
}

BB_SCHEME_REGISTER(0xd7, "Skip with Partition V21 style", "..\\BBMgr_Skip_Partition_V21",
                   &BBMgr_SkipMPF_V21::Construct);
