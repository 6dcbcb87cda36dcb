// "Qualcomm Multiple Partition style": the QMP scheme (BBMgr_QmpFamily) with sixteen partitions
// given by "QMP Partition %d Start", "QMP Partition %d End" and "QMP Partition %d Length" (%d =
// 1..16, all 48 settings required, also for unused partitions), the shortage line
// "Not enough blocks in partition %d on SKT %d \n", main areas of 512, 2048, 4096 or 8192 bytes,
// and a mark descriptor of one code per spare byte built from the mark settings ("Special BB Mark
// Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"). Two more display names build it:
// "Trivane Multiple Partition V2.1" and "Trivane Multiple Partition V3 Ulmara".
//
// Choices of this implementation (shared by the QMP family):
// - Tables are checked before anything is deselected: the used partitions come first, each with
//   Start <= End and Length <= Size, ascending and not overlapping; otherwise 553 "Partition %d is
//   used after an unused partition.", "Partition Start address exceeds end address.", "Partition
//   length exceeds partition size." or "Partition overlap." (on such tables the gap arithmetic
//   would wrap and deselect other partitions' data).
// - A table whose partitions are all unused deselects every block.
// - An End equal to the device block count passes Initialize and stops the scan with 32 "assert
//   failed: endPart<m_dev_blocks".
// - After the count test, every socket's data blocks are checked to land on good blocks of their
//   own inside the device (the placement check of BBMgr_PartitionMap).
// - The descriptor is built on the first Initialize only; a "Bad Block Marker Offset" at or beyond
//   its end code raises 553 instead of overwriting it.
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
