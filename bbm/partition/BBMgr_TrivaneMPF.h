// "Trivane Multiple Partition style": the QMP scheme with the shortage line "... on DUT%d \n", any
// main-area size, and a descriptor of always 64 codes (end code 63) with the common codes and the
// mark settings.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_TrivaneMPF : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_TrivaneMPF(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
