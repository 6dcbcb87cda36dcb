// "BBM ICERA" (0x98): a boot layout of header copies, boot-code copies and up to five file-system
// partitions.
//
// - Blocks 0 .. "ICERA: Header Copies" - 1 (4) are header blocks, not skipped. Page 0 of header
//   block n is the image's page with, little-endian: bytes 0-3 the checksum of bytes 4-59
//   (CalculateChecksumI4), 16-19 the device blocks, 20-23 n, 24-39 the physical blocks of the
//   four boot-code copies on that socket (copy k is logical block copies + k * "ICERA: Boot Code
//   Blocks", skip-translated from the first block after the headers; always four slots). Page 1 is
//   the socket's bad-block bitmap: main area 0x00 with bit b % 8 of byte b / 8 set for every bad
//   block b, spare area 0xFF. Every 528-byte unit u of both pages carries a spare code at main + 8
//   + 16u (SpareCode: here the 14-bit mphalnand_ECCCalculate, low byte first, over the unit with
//   its code bytes zeroed first; units coded in order).
// - With a nonzero "ICERA: Max BB in Header Area", a header block that is bad on a socket gets no
//   data on that socket (every page). The setting must stay below the copies (553 "Too many BB
//   allowed in header area!" when it + 1 >= copies; zero copies are refused too).
// - Boot area (headers .. "ICERA: Filesystem Start Block" - 1): skip-translated from the first
//   block after the headers; its last (start - headers - boot blocks) blocks, the boot area's
//   bad-block reserve, are deselected.
// - File-system partitions 1..5 ("ICERA: Filesystem ... Start Block", "... Partition Blocks"):
//   each skip-translated from its own start; blocks of the area in no partition are deselected.
//   A partition's bad-block allowance is the gap to the first later-starting partition (in key
//   order), else "Bad Block Max"; overlapping settings raise 553.
// - Power-up reads page 1 of every header block (table style) and ORs each bitmap whose codes all
//   match into the sockets' bad-block map; the map is taken only when the last header copy was
//   read and accepted (an unread table gives no bad blocks).
// - 16-bit devices: pages are built in byte order and handed out pair-swapped; read pages are
//   swapped back.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_ICERA : public BadBlockMgr {
 public:
  static constexpr uint32_t kUnit = 528;
  static constexpr uint32_t kPartitions = 5;

  BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_ICERA() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                  // slot 7
  bool BadBlocksReadNotify() override;                            // slot 12
  bool BBMDisturbBlankCheck() override;                           // slot 26
  int BB_QueryStyle() override;                                   // slot 28
  int BB_InitialHandleBBMark() override;                          // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;     // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;  // slot 34
  int BB_TableGetNumPages() override;                             // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                 // slot 36
  using BadBlockMgr::BBTable_Flexmemcpy;

  // Index 0..4 of the partition holding `blk`, -1 for none.
  int FindFSPartition(uint32_t blk) const;
  static uint32_t CalculateChecksumI4(const uint8_t* data_p, int32_t length);
  static uint32_t mphalnand_ECCCalculate(const uint8_t* data_p, uint32_t length);

  // Bytes of the spare code of one unit, and the code of unit u of `page_p` written at main + 8 +
  // 16u (its bytes zeroed first).
  virtual uint32_t CodeBytes() const { return 2; }
  virtual void SpareCode(uint8_t* page_p, uint32_t u) const;
  // Every unit's code of a page (in byte order).
  void CodePage(uint8_t* page_p) const;

  uint32_t m_dwNumHeaderCpy = 4;
  uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
  uint32_t m_dwBootCodeBlocks = 1;
  uint32_t m_dwBootCodeCopies = 4;
  uint32_t m_dwImageFSStartBlock = 16;
  uint32_t m_part_start[kPartitions] = {};
  uint32_t m_part_blocks[kPartitions] = {};
  uint32_t m_part_bb_max[kPartitions] = {};
  uint32_t m_boot_bb_max = 0;
  uint8_t* m_header_p[4] = {};
  uint8_t* m_bitmap_p[4] = {};
  uint8_t* m_work_p[4] = {};
  int m_last_analysed = -1;
  uint8_t* m_BadBlockInfo_p = nullptr;

 protected:
  virtual const char* FileName() const;
  uint32_t ProgBlocks() const {
    return std::min(m_img_blocks, m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0);
  }
  bool PartUsed(uint32_t i) const { return m_part_start[i] < ProgBlocks() && m_part_blocks[i] != 0; }
  void BuildHeader(uint32_t blk, uint32_t d, const uint8_t* image_p);
  void BuildBitmap(uint32_t d);
};
