// "Infinion Multiple Partitions style": the QMP scheme on the settings "IMP Partition %d Start",
// "IMP Partition %d End" and "IMP Partition %d Length" (%d = 1..16), the shortage line "... on
// DUT%d \n", any main-area size, and a fixed descriptor of 55 codes: 8-bit devices compare the low
// bytes of spare bytes 0, 52 and 53 (AND, end code 54), 16-bit devices spare words 0, 26 and 27
// (AND, end code 28); no mark setting is read.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_InfinionMPF : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_InfinionMPF(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
