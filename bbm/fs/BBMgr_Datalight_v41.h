// "Datalight FlashFX Pro 4.1" (id 0xD2): the FlashFX 3.0 layout, with a block-status byte and two
// copies of the software ECC of the map page in the spare area of both map copies.
//
// Settings: "ECC1 store from" (default 12) and "ECC2 store from" (default 8), each taken only when
// its three bytes fit the spare area; "Hardware ECC" 1 leaves the ECC to the controller and puts
// the status byte at spare byte 3; "Block Status Position" (default ECC2 - 1) overrides that
// position; "FlashFX: Header ECC" 0 writes neither status byte nor ECC (the pages of 3.0).
//
// The code of 512-byte chunk n (DclEccGenerate r, stored as r >> 14, r >> 6, r << 2 | 3) goes to
// ECC1 + 3n and ECC2 + 3n while the two copies do not overlap (|ECC1 - ECC2| >= 3n + 3); each copy
// is written only where its own three bytes fit the spare area, so a copy near the spare's end
// is left out rather than written past it. The code is computed over the page in device byte
// order (on 16-bit devices the page buffer's byte pairs are exchanged for it and back).
#pragma once

#include "bbm/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
 public:
  using BBMgrDatalight_v3::BBMgrDatalight_v3;
  ~BBMgrDatalight_v41() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

  uint16_t m_ecc1_pos = 12;
  uint16_t m_ecc2_pos = 8;
  uint16_t m_status_pos = 7;
  uint8_t m_hw_ecc = 0;
  uint8_t m_header_ecc = 1;

 protected:
  const char* FileName() const override;
  // The status byte and the ECC copies of one map-copy page.
  void AddSpare(uint8_t* page);
};
