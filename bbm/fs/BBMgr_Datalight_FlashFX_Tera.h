// "Datalight FlashFX Tera" (id 0x107): the "dBBM5.00" layout of 3.3 with a smaller default reserve
// (R = N x 20 / 1024), the header in logical block I - 1, and a fixed spare pattern with software
// ECC on the header pages:
//   512-byte pages:  spare 0..5 = 42 64 D9 12 0F FF, bytes 11, 12 = C2 C2;
//   2048-byte pages: spare 0..5 = FF 0F 42 64 D9 12, bytes 44, 45 = C2 C2; other sizes refused (545);
//   at "ECC store from" + 3n the complemented code of 512-byte chunk n (the BCM5892 code).
// "ECC store from" is required ("<<ECC store from>> missed, check Database !!!", 545); a position
// whose chunk codes would end past the spare area is refused (553).
// On 16-bit devices the header pages are handled as BCM5892 handles them: the page is brought
// into device byte order, the spare pattern and codes written, and the page exchanged back, so the
// header keeps the byte order of the other FlashFX structures.
#pragma once

#include "bbm/fs/BBMgr_Datalight_v33.h"

class BBMgr_Datalight_FlashFX_Tera : public BBMgrDatalight_v33 {
 public:
  using BBMgrDatalight_v33::BBMgrDatalight_v33;
  ~BBMgr_Datalight_FlashFX_Tera() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;

  uint32_t m_ECCStoreFrom_Byte = 0;

 protected:
  const char* FileName() const override;
  uint32_t DefaultMax() const override { return m_dev_blocks * 20 / 1024; }
  uint32_t HeaderLogical() const override { return m_img_blocks - 1; }
  void ReadEarlySettings() override;
};
