// "Skip with mixed ECC": the QMP scheme with the shortage line "... on SKT %d \n"; the blocks from
// "QMP Partition 2 Start" on are programmed with the devices' on-chip ECC on every socket, the
// blocks below it without (with partition 2 unused, no block). A descriptor of one code per spare
// byte is built from the mark settings as in "Zentrik Multiple Partition style" (main areas of
// 512, 2048 or 4096 bytes, else 553 "Page Size is not supported"), but it is not handed to
// StdNand: the default mark scan applies.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Skip_MixedECC : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Skip_MixedECC(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // 0xF (every socket expects on-chip ECC) from partition 2's Start on, else 0.
  int QueryExpOnChipECCState(int blk) override;  // slot 38

  static const Desc kDesc;
};
