// "Skip_MX31" (id 0x86): the image is placed by skipping bad blocks, bottom-up for logical
// blocks below (device blocks - maximum bad blocks), top-down for the last four, which carry the
// boot structure (JrwBootInfo) in their pages 0-7. The reserve between them (the maximum bad
// blocks below block device blocks - 4) is never programmed. Per socket the boot structure gets
// the physical block of logical block (device blocks - maximum bad blocks - 4) at offset 52, the
// bad-block count at 68, the physical block of every entry in use, and new Hamming spare codes in
// its first three pages (units u = 0..11 at u x 528: the 24-bit code of the 512 data bytes at
// 518..520, the 10-bit code of bytes 512..514 at 521..522); pages 3-7 keep the image's bytes.
// All four of the last blocks receive the socket's eight pages.
//
// Decisions:
// - The layout assumes 2,048 + 64-byte pages; other pages raise 553 "BBM Skip_MX31 only support
//   device with 2048 + 64 bytes page size.".
// - Work space: master and four socket copies of 8 pages of 2,112 bytes (84,480 bytes); less
//   raises 545 "Work Space not large enough, check Database !!!".
// - A short image (ImageBufGet answering fewer bytes) raises 552 "ImageBufGet failed"; an entry
//   in use whose block word is at or past the device end raises 552 at Initialize.
// - A maximum of bad blocks that leaves no room for the four boot blocks (maximum + 4 > device
//   blocks) raises 553 "Maximum bad blocks too large for the device.".
// - "Bad Block Marker Offset" = 1 on 2,048-word pages moves the marker to spare word 48; 1 on
//   other pages raises 553 "Invalid setting for "BB Marker Offset""; other values leave it at 0.
#pragma once

#include "bbm/bbt/BBMgr_SkipMaps.h"
#include "bbm/bbt/JrwBootInfo.h"

class BBMgr_Skip_MX31 : public BBMgr_SkipMaps {
 public:
  BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_MX31() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void NewDevicesNotify() override;

  // The Hamming spare codes of the first three pages of one copy.
  static void MakeCodes(uint8_t* area_p);

 private:
  bool MapLastBlocks() override;
  uint32_t FirstAfterSkip() const { return m_dev_blocks - m_blk_bad_max - 4; }

  JrwBootInfo m_info;
};
