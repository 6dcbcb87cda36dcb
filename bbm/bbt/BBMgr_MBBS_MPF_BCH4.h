// "Multi bad block scheme multi partition style" (0xf9): up to 16 partitions from "ALG_MBBS:
// Partition %d Start", "... Length", "... Size" (%d = 0..15; a partition is used when all three
// are set). Partitions 0 .. "ALG_MBBS: BBS 0 partition" are written in place in groups of "MBBS
// BCH4: Blocks Group for U-Boot" blocks (default 3; a bad block gets no data, a group without a
// good block fails the socket and ends its mapping); later partitions are skip-mapped inside
// their range. Per socket a Linux-style 2-bit table page ("Bbt0" / "1tbB" in spare bytes 56-59,
// version byte at spare 60, BCH-4 parity) goes to page 0 of the first two good blocks from "BB-
// Table location" (default device blocks - 1) downward among "BB-Table reserved block number"
// (default 4) blocks; it is read back at power-up.
//
// - Settings refused with 553: "This BBM only support large page device." (main area other than
//   2,048 bytes), "BBTable format is wrong." (more blocks than 4 x main bytes: 8,192),
//   "Partition size too small for data.", "Partition overlap." (any used partition from
//   partition 1 on starting inside the previous used one), "U-Boot Size must be multiple of Blocks
//   Group." (also for a group of 0), "BB-Table location or reserved block number error.".
// - "Good Block %d number" (from 0, while present) lists blocks that must be good; a socket with
//   a listed one bad logs "Dut %d found bad block at %d" (DUT index) and fails.
// - Table page, logical form: main 2 bits per block (11 good, 00 bad; read back, any pair
//   other than 11 is bad), spare 8s..8s+7 the parity
//   of main sector s, 56-59 the signature, 60 the version. A table read back is kept; the fields
//   of every listed bad block are cleared in it as in a new table (0xFF, then the bad blocks), so
//   a block found bad since is not lost. The version counts up from the table read back (a new
//   table has 0xFF), or is "MBBS BCH4: BB-Table Init Version" when that key is set non-zero.
//   Physical form: sector s at 520s, its 8 parity bytes at 520s + 512, logical spare 32-63 at
//   2080; byte pairs exchanged on a x16 device.
// - BCH-4: binary BCH over GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 4, data most significant bit
//   first, the 52-bit remainder x^51 first left-aligned in 8 bytes (12 zero bits after).
// - Placement: a data block of a skip-mapped partition that would land on its socket's table
//   block fails that socket once with "Not enough blocks in partition %d on SKT %d \n".
// - Read-back (table style): page 0 of the reserved blocks from the location down; each active
//   socket takes the first page with a signature (a corrupted copy is passed over). Only when
//   every active socket holds a table are the bad blocks taken from the tables.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/bbt/BBMgr_MBBS_Family.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_MBBS_Family {
 public:
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kPageBytes = 2112;

  BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MBBS_MPF_BCH4() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BadBlockMgr::BBTable_Flexmemcpy;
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

  static void BCH_4bits_m13(const uint8_t* data_p, uint8_t* parity_p);
  static void ConvertLogicPageToPhysicalPage(const uint8_t* logical_p, uint8_t* physical_p);
  static void ConvertPhysicalPageToLogicPage(const uint8_t* physical_p, uint8_t* logical_p);

  uint32_t m_bbs = 0;
  uint32_t m_group = 3;
  uint32_t m_location = 0;
  uint32_t m_reserved = 4;
  uint32_t m_init_version = 0;
  bool m_reset_version = false;
  std::vector<uint8_t> m_must_be_good;
  std::vector<uint8_t> m_logical[4];
  std::vector<uint8_t> m_physical[4];
  uint32_t m_table_phys[4][2] = {};
  uint8_t m_BBTExist = 0xF0;
  bool m_table_read[4] = {};  // a table was read back from the socket

 private:
  // Returns the DUTs failed.
  uint8_t MapBlocks();
  void CreateBBT();
};
