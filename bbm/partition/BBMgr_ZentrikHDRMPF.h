// "Zentrik Multiple Partition style": the QMP scheme with the shortage line "... on SKT %d \n"
// and the descriptor of one code per spare byte from the mark settings. The descriptor is defined
// for main areas of 512, 2048 and 4096 bytes only; any other size raises 553 "Page Size is not
// supported".
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_ZentrikHDRMPF : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_ZentrikHDRMPF(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
