// "Marvell Multiple Partition style": the QMP scheme on the settings "MMP Partition %d Start",
// "MMP Partition %d End" and "MMP Partition %d Length" (%d = 1..16), the shortage line "... on
// SKT %d \n", any main-area size, and a fixed descriptor of 225 codes: 8-bit devices compare the
// low bytes of spare bytes 0 and 90 (AND, end code 224), 16-bit devices spare words 0 and 45 (AND,
// end code 112); no mark setting is read.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class MarvellMPF : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit MarvellMPF(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
