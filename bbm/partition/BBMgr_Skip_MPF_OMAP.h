// "Qualcomm Multiple Partition style" (a second scheme of that name): the QMP scheme with the
// shortage line "... on SKT %d \n" and a descriptor with the common codes and the mark settings
// whose length follows the main area: 16, 64 or 224 codes for 512, 2048 or 4096 bytes; any other
// main size raises 553 "Page Size is not supported".
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_MPF_OMAP(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
