// "Skip_MX51" (id 0xb1): the placement of "Skip_MX31" on 4,096 + 224-byte pages. The image is
// placed by skipping bad blocks, bottom-up for logical blocks below (device blocks - maximum bad
// blocks), top-down for the last four, which carry the boot structure (JrwBootInfo, 538-byte
// units: 512 data, 12 free, 14 code bytes) in their pages 0-3. The reserve between them (the
// blocks above device blocks - maximum bad blocks - 4 and below device blocks - 4) is never
// programmed, the three blocks above device blocks - 4 always are; the host's selection decides
// the others. Per socket the boot structure gets 02 00 00 CB at offset 40, the physical block of
// logical block (device blocks - maximum bad blocks - 4) at 52, 1 at 56 and 60, the bad-block
// count at 68, the physical block of every entry in use, and a new 14-byte BCH code over units 0
// and 1 (bytes u x 538 .. + 523 stored at u x 538 + 524); the rest keeps the image's bytes.
//
// One more page is patched: page 0 of the bad-block page's block, the block word of the entry
// before the first later entry (1..15) whose block word is 0. For a socket with bad blocks that
// page must start with "BADT" in the image; it gets the LE32 count at 4 and the LE32 bad blocks
// from 8, then the BCH of its bytes 0..523 at 524..537. A socket without bad blocks gets the
// image's page.
//
// The code is ECC_Skip_MX51_14BYTE (Imx51Bch.h).
//
// Decisions:
// - Work space: master and four socket copies of 4 pages of 4,320 bytes (86,400 bytes); less
//   raises 545 "Work Space not large enough, check Database !!!".
// - A short image raises 552 "ImageBufGet failed"; an entry in use whose block word is at or past
//   the device end raises 552 at Initialize, and so does a bad-block page block at or past it.
// - Without a later entry whose block word is 0 the last entry names the bad-block page's block.
// - The first block after the skip area is programmed (only the blocks above it are the
//   reserve): on a socket with the maximum of bad blocks below it, it would fall on the lowest
//   boot block. Such a socket is failed at the bad-block notification with "Not enough good
//   blocks for the boot blocks on Skt%d" (read, socket bit, address 0, data 1).
// - The bad-block list of one socket holds up to maximum + 1 entries and has to end before the
//   code at 524: a maximum above 128 bad blocks raises 553 "Maximum bad blocks too large for the
//   bad-block page.". A maximum that leaves no room for the four boot blocks raises 553
//   "Maximum bad blocks too large for the device.".
// - A socket whose image page lacks "BADT" is reported failed (read, socket bit, address 0,
//   data 1) and gets no data for that page; when no socket is left the page is given to none.
//   Sockets no longer active get no data for the page and are not reported again.
// - The bad-block-mark descriptor: 200 codes, 8-bit devices the low byte of spare byte 0 (and 5
//   on 512-byte pages, and "Bad Block Marker Offset" with "Special BB Mark Valid" set), 16-bit
//   devices the whole word at the same places (5 on 256-word pages).
#pragma once

#include "bbm/BBMarkDescriptor.h"
#include "bbm/bbt/BBMgr_SkipMaps.h"
#include "bbm/bbt/JrwBootInfo.h"

class BBMgr_Skip_MX51 : public BBMgr_SkipMaps {
 public:
  static constexpr uint32_t kUnitBytes = 538;
  static constexpr uint32_t kCodeAt = 524;
  static constexpr uint32_t kMaxListed = 128;

  BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_MX51() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void NewDevicesNotify() override;
  bool HasSpecialBBmark() override;
  uint16_t* GetSpecialBBmark() override;

  // The codes of units 0 and 1 of one copy.
  static void MakeCodes(uint8_t* area_p);
  uint32_t BadBlockPageBlock() const { return m_bbt_blk; }

 private:
  bool MapLastBlocks() override;
  uint32_t FirstAfterSkip() const { return m_dev_blocks - m_blk_bad_max - 4; }

  JrwBootInfo m_info;
  BBMarkDescriptor m_desc;
  uint32_t m_bbt_blk = NO_BLOCK;
  uint8_t* m_page_p[4] = {};
};
