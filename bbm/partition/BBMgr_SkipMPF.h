// "Skip with Partition style" (0x42): the SMP scheme on 28 partitions. Every partition's tail,
// the blocks before the first partition, between partitions and behind the last are deselected
// (so the table must be ascending). The 64-code descriptor: on 8-bit devices the low byte of spare
// byte 0 (and 5 on 512-byte pages), on 16-bit devices spare word 0 (and 5 on 256-word pages), plus
// "Bad Block Marker Offset" when "Special BB Mark Valid" is set, narrowed on 16-bit devices by
// "Bad Block Mark Masks" 1 (low byte) or 2 (high byte); a position at or beyond the end code
// (63) is refused with 553.
#pragma once

#include "bbm/partition/BBMgr_SmpFamily.h"

class BBMgr_SkipMPF : public BBMgr_SmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_SkipMPF(A... a) : BBMgr_SmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
