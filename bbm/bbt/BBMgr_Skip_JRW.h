// "Skip with JRW" (id 0x54): the image (at most device blocks - maximum bad blocks) skips bad
// blocks bottom-up, except its last four blocks, which go top-down to the device's highest good
// blocks (logical m - 1 on the highest). Page 0 of each of those four carries the boot structure
// (JrwBootInfo layout, 528-byte units) and is patched per socket:
//   52   the word advanced past the socket's bad blocks (v + n, n the leading list entries at
//        or below v + n)
//   68   the socket's bad-block count
//   the block words at 104 + 48 j (j = 0.., at most 14, while the words increase strictly),
//        each advanced past the socket's bad blocks in the same way
//   840  the word lowered past the socket's bad blocks from the highest down (each listed block
//        at or above the current value lowers it by one)
// then each 528-byte unit gets a 3-byte code of its first 512 bytes at 518..520.
//
// Decisions:
// - The 3-byte code is the line/column Hamming code over the 512 bytes read as 256 little-endian
//   16-bit words: 12 address bits (word index in bits 4..11, bit of the word in bits 0..3), both
//   parities of each (bits 2k+1 / 2k: the bits whose address has bit k = 1 / 0), the word-index
//   pairs first (bits 0..15), the in-word pairs above (bits 16..23); every bit complemented, so
//   erased data gives FF FF FF. Stored low byte first.
// - The entry words are advanced iteratively, as the word at 52 is (a block counted once the
//   word has grown past it), so they name the blocks the socket's skip walk gives.
// - The layout assumes 2,048 + 64-byte pages; other pages raise 553 "BBM Skip with JRW only
//   support device with 2048 + 64 bytes page size.".
// - 16-bit devices take the common bad-block-mark descriptor (spare word 0); 8-bit devices the
//   56-code descriptor with low-byte marks at spare bytes 0 and 53.
#pragma once

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/bbt/JrwBootInfo.h"

class BBMgr_Skip_JRW : public BadBlockMgr {
 public:
  BBMgr_Skip_JRW(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_JRW() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;
  bool HasSpecialBBmark() override;
  uint16_t* GetSpecialBBmark() override;
  // Bottom-up from `start` below the last four blocks, top-down for them.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);

  // The 3-byte code of 512 bytes (bits 0..23).
  static uint32_t WordCode(const uint8_t* data_p);

 private:
  void Patch(uint32_t k, uint8_t* page_p) const;

  BBMarkDescriptor m_desc;
  JrwBootInfo m_info;
  uint8_t* m_page_p[4] = {};
};
