#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_SkipMPF_No_OMAP.h"

const BBMgr_SmpFamily::Desc BBMgr_SkipMPF_No_OMAP::kDesc = {
    .dtor_text = "BBMgr_SkipMPF: dtor\n",
    .file = "..\\BBMgr_Skip_Partition_NO_OMAP_boot",
    .partitions = 16,
    .first_tail = 1,
    .gaps = false,
    .descriptor = false,
    .pairs = false,
};

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_SkipMPF_No_OMAP>(p);
}

BB_SCHEME_REGISTER(0x95, "Skip with Partition style", "..\\BBMgr_Skip_Partition_NO_OMAP_boot",
                   &BBMgr_SkipMPF_No_OMAP::Construct);
