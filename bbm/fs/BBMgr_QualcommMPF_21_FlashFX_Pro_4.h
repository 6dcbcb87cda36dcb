// "Qualcomm V2.1 FlashFXPro 4" (id 0x117): "Qualcomm Multiple Partition v2.1" (id 0x73) lays out
// the partitions in front; its last partition ("QMP Partition %d Start" of partition
// "QMP Max Partitions" - 1) is the FlashFX area from block F, managed by "Datalight FlashFX Pro
// 4.1" as blocks 0 .. N - F - 1. The image's FlashFX blocks lie behind the partitions' data offset
// ("QMP Data Offset" in image words, O = offset / block words): composite blocks below F + O go to
// the partition scheme, the FlashFX area's image blocks are taken O blocks further up. All three
// settings are required. F at or beyond the image blocks, or F + O at or beyond N, is refused
// (553). The power-up trace of blocks 1792 and 2048 covers only blocks on the device. Only
// 2,048-byte pages.
#pragma once

#include "bbm/fs/BBMgr_FlashFxComposite.h"

class BBMgr_QualcommMPF_21_FX4 : public BBMgr_FlashFxComposite {
 public:
  using BBMgr_FlashFxComposite::BBMgr_FlashFxComposite;
  ~BBMgr_QualcommMPF_21_FX4() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  using BBMgr_FlashFxComposite::Construct;

  bool BadBlocksReadNotify() override;

 protected:
  const char* FileName() const override;
  const char* ClassName() const override { return "BBMgr_QualcommMPF_21_FX4"; }
  int FrontId() const override { return 0x73; }
  const char* FrontMissingText() const override { return "QualcommMPF V2.1 not contructed"; }
  void ReadSettings() override;
};
