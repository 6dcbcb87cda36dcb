// "Monahans_FX41_MIX" (id 0xEC): "Monahans BBM" (id 0x6C) manages the first F blocks
// ("MONFX41_MIX: Monahans blocks", default 6) and keeps T blocks at the device end for its
// relocation reserve ("MON: Number of Reserved blocks", default F - 1, the setting the Monahans
// scheme itself reads); "Datalight FlashFX Pro 4.1" manages blocks F .. N - T - 1. A FlashFX area
// that would not lie on the device or the image (F + T at or beyond the smaller of N and the image
// blocks) is refused (553). Only 2,048-byte pages.
#pragma once

#include "bbm/fs/BBMgr_FlashFxComposite.h"

class BBMgr_Monahans_FX41_MIX : public BBMgr_FlashFxComposite {
 public:
  using BBMgr_FlashFxComposite::BBMgr_FlashFxComposite;
  ~BBMgr_Monahans_FX41_MIX() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  using BBMgr_FlashFxComposite::Construct;

 protected:
  const char* FileName() const override;
  const char* ClassName() const override { return "BBMgr_Monahans_FX41_MIX"; }
  int FrontId() const override { return 0x6c; }
  const char* FrontMissingText() const override { return "Monahans not contructed"; }
  void ReadSettings() override;
};
