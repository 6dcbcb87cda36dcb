// "Qualcomm MSM6100 style": the base of the partition-table lineage. A BBMgr_Skip whose
// NewImageDataNotify does nothing; registered by itself it is the plain skip scheme (the walk
// from block 0, the skip scheme's block counts and checks, the image pages).
//
// Derived schemes take from it:
// - the constructor with the 14 construction arguments of every scheme, passed on unchanged to
//   BBMgr_Skip;
// - the destructor, which writes the debug line "BBMgr_Qualcomm: dtor\n" and then runs
//   ~BBMgr_Skip;
// - slot 13 NewImageDataNotify (empty);
// - BBMgr_Skip's slot 2 (the walk from block 0), slots 3 and 4 (the block counts) and slot 43
//   BlockNumTranslate(logical, phys, start), the walk from a start block of their own.
// A subclass that overrides one of the two BlockNumTranslate forms adds
// `using BBMgr_Qualcomm::BlockNumTranslate;` to keep the other visible.
#pragma once

#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
 public:
  BBMgr_Qualcomm(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Qualcomm() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  // Nothing to do when new image data comes.
  void NewImageDataNotify() override;  // slot 13
};
