// "Skip with Partition style" (0x95): the SMP scheme on 16 partitions without boot copies. Only
// the tails of partitions 2..N are deselected: partition 1's tail and the blocks outside every
// partition stay selected and, having no block in the maps, receive nothing. No descriptor.
#pragma once

#include "bbm/partition/BBMgr_SmpFamily.h"

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_SkipMPF_No_OMAP(A... a) : BBMgr_SmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
