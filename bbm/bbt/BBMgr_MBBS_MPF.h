// "Multi bad block scheme multi partition style" (0xf3): the MBBS partitions (BBMgr_MBBS_Family.h)
// in three strategies, chosen by "ALG_MBBS: BBS 0 partition" and "ALG_MBBS: BBS 1 partition":
// - partitions 0 .. BBS 0 in place, block by block (a bad block gets no data); a partition
//   without any good block fails the socket;
// - partitions BBS 0 + 1 .. BBS 1 in place by pairs of blocks from Start: a pair keeps its data
//   only when both blocks are good, else neither block gets any; a partition without a good pair
//   fails the socket. Such a partition's Start and Size must be even: 553 "BBS 2 must be aligned
//   to 2.";
// - later partitions skip-mapped inside their range.
// Failures use "Not enough blocks in partition %d on SKT %d \n". BBS 0 above BBS 1 or either at or
// beyond 16: 553 "BBS Partition index error.". No table, no read-back. The bad-block mark
// descriptor is the common one ("Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block
// Mark Masks").
#pragma once

#include "bbm/BBMarkDescriptor.h"
#include "bbm/bbt/BBMgr_MBBS_Family.h"

class BBMgr_MBBS_MPF : public BBMgr_MBBS_Family {
 public:
  BBMgr_MBBS_MPF(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MBBS_MPF() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;             // slot 1
  bool BadBlocksReadNotify() override;    // slot 12
  bool HasSpecialBBmark() override;       // slot 20
  uint16_t* GetSpecialBBmark() override;  // slot 21

  uint32_t m_bbs[2] = {};
  BBMarkDescriptor m_mark;
};
