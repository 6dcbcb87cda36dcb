// "Skip with Partition V21 style" (0xd7): the 28-partition SMP scheme (0x42) with a special block
// range, "SWP: Special Range Start Block" .. "SWP: Special Range End Block" (default 509..3708,
// an odd number of blocks refused with 553 "The special Range must have even number of
// blocks!"). In a partition that holds the whole range, its logical blocks are placed two at a
// time on the next pair of blocks of which neither is bad: a bad block costs two. Where that lets
// a partition's data run past its End with the count test passing, the placement check fails
// the socket.
#pragma once

#include "bbm/partition/BBMgr_SmpFamily.h"

class BBMgr_SkipMPF_V21 : public BBMgr_SmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_SkipMPF_V21(A... a) : BBMgr_SmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;
};
