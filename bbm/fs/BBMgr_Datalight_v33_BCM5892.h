// "FlashFX Pro 3.3 with BCM5892" (id 0xD0): the "dBBM5.00" layout of 3.3 with a spare signature
// and software ECC on the header pages, as the BCM5892 boot code checks them.
//
// Header page spare (in device byte order; on 16-bit devices the page is exchanged pair-wise for
// the codes and back):
//   512-byte pages: bytes 0..4 = 42 64 D9 12 0F, signature length 8;
//   2048-byte pages: bytes 1..5 = 0F 42 64 D9 12, signature length 32; other sizes are refused.
//   At "ECC store from" + 3n the complemented code of 512-byte chunk n (bits 0..7, 8..15, 16..23);
//   after the chunk codes two bytes of the code of the signature (its first signature-length spare
//   bytes, 0xFF up to 512): ~bits 0..7, then ~bits 16..19 << 4 | ~bits 12..15.
// "ECC store from" (default 32; 8 for 512-byte pages) is taken only when the chunk codes and the
// signature code all end inside the spare area.
// The signature covers the bad-block mark position of the header pages (512-byte pages, and
// 16-bit devices): such jobs run with "Check BB Marker In DataFile" 0.
#pragma once

#include "bbm/fs/BBMgr_Datalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
 public:
  using BBMgrDatalight_v33::BBMgrDatalight_v33;
  ~BBMgrDatalight_v33_BCM5892() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;

  // The 24-bit software ECC of `count` bytes: bits 0..11 the parities of the data bits whose bit
  // address has bit k set, bits 12..14 and 15..23 those of the bits whose address bit k (0..2 and
  // 3..11) is clear.
  static uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);

  uint32_t m_ecc_pos = 32;

 protected:
  const char* FileName() const override;
};
