// "FlashFX Pro 4.1 with OMAP" (id 0xD4): the FlashFX 3.0 layout for a controller that computes
// the ECC itself. Spare byte 3 of both map copies (in device byte order) is cleared; blocks below
// "OMAP ECC Block Cnt" (default 4) are expected without on-chip ECC, the rest with it. "ECC store
// from" (default 2) is only checked and reported: the controller places its code.
#pragma once

#include "bbm/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
 public:
  using BBMgrDatalight_v3::BBMgrDatalight_v3;
  ~BBMgrDatalight_v41_OMAP() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
  int QueryExpOnChipECCState(int blk) override;

  uint16_t m_ecc_pos = 2;
  uint32_t m_onchip_ecc_blocks = 4;

 protected:
  const char* FileName() const override;
};
