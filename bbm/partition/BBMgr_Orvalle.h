// "BBM_Orvalle": the QMP scheme over 256 partitions ("QMP Partition %d Start", ... with %d =
// 1..256, all 768 settings required), the shortage line "... on SKT %d \n", and the descriptor of
// one code per spare byte from the mark settings. Table entry 255 takes the part of entry 15 in the
// deselection: the blocks after the last partition's data up to the device end go with it. Main
// areas other than 512, 2048 and 4096 bytes raise 553 "Page Size is not supported".
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Orvalle : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Orvalle(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
