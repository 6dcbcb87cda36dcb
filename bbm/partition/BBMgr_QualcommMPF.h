// "Qualcomm Multiple Partition style": the QMP scheme (BBMgr_QmpFamily) with sixteen partitions
// given by "QMP Partition %d Start", "QMP Partition %d End" and "QMP Partition %d Length" (%d =
// 1..16, all 48 settings required, also for unused partitions), the shortage line
// "Not enough blocks in partition %d on SKT %d \n", main areas of 512, 2048, 4096 or 8192 bytes,
// and a mark descriptor of one code per spare byte built from the mark settings ("Special BB Mark
// Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"). Two more display names build it:
// "Trivane Multiple Partition V2.1" and "Trivane Multiple Partition V3 Ulmara".
//
// Derived schemes pass a description of their own (file name, destructor line) to the protected
// constructor.
#pragma once

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_QualcommMPF : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_QualcommMPF(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Desc kDesc;

 protected:
  struct WithDesc {};
  template <typename... A>
  BBMgr_QualcommMPF(WithDesc, const Desc& desc, A... a) : BBMgr_QmpFamily(desc, a...) {}
};
