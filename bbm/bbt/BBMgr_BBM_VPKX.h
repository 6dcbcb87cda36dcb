// "BBM VPKX" (0x4b): sixteen partitions ("QMP Partition %d Start", "... End", "... Length", %d =
// 1..16, mandatory), each skip-mapped inside its range; a Linux-style table per socket on the two
// highest good blocks of the last four (primary "Bbt0" for logical block dev-1, mirror "1tbB" for
// dev-2, both pre-programmed); and two per-socket block heads, JVD0 in the three first blocks of
// partition "VPKX: BlockHeadStartPartition" (1-based, default 2) and JVD1 in those of the
// partition after it (when used).
//
// Block head (128 KiB, little-endian 32-bit words, zero where not set): word 0 "VPKX: SwVersion";
// word 1 + j (j < "VPKX: TotalBlocks") the physical block of logical block S + 3 + j minus that of
// logical S on this socket (S = the partition's Start); word 0x7FFF the CRC: c = ~word 0, then for
// each word w from 1 below 0x7FFF four table steps c = T[c & 0xFF] ^ (c >> 8) followed by c ^= w;
// the word is ~c. T is the most-significant-bit-first CRC-32 table of 0x04C11DB7 used with this
// right-shifting update, as the target computes it. Page p of each head block carries bytes p *
// main .. of the head; pages beyond the head get no data.
//
// Spare area of every page the scheme supplies: 0xFF, then per 512-byte sector s (chunk s of spare
// bytes / sectors bytes): bytes 0..2 the 3-byte line/column code of the sector (line-parity pairs
// LP0..LP15 in bytes 0..1, byte 2 = LP16, LP17 in bits 0-1 and CP0..CP5 in bits 2-7, LPk of the
// byte-index bit k / 2, P0 for even k, P1 for odd; CP0..CP5 over bits 0,2,4,6 / 1,3,5,7 / 0,1,4,5 /
// 2,3,6,7 / 0..3 / 4..7; not complemented), "AFM" in 3..5, byte 6 bit 0 the parity of the
// sector's first 256 bytes and bit 1 of its last 256. Table pages add the signature at spare
// bytes 8..11 and the version 0x01 at 12; their main area is the two-bit map (0xFF beyond it).
// Table and head pages are written in page-buffer order on both widths, and read back so. The code
// fills spare bytes 0..2 (and "AFM" 3..5), where factory marks lie: jobs with this scheme set
// "Check BB Marker In DataFile" to 0, or the algorithm refuses these pages as marked bad.
//
// Refused with 553: the head partition not 1..15 or unused, "VPKX: TotalBlocks" above 0x7FFE or
// S + 3 + total beyond the device, blocks of less than 128 KiB main data, a map that does not fit
// the main area (or 2,048 bytes), a partition whose data reaches the table blocks.
//
// Mapping: "Not enough blocks in partition %d on SKT %d \n" fails a socket short of blocks; a
// socket with fewer than two good blocks among the last four is failed after "Dut %d BB in the
// BBT area exceed 2, cause BBT to block %d\n" (READ, its bit, 0, 1), as is one whose partition
// data would land on a table block.
//
// Read-back (table style): page 0 of the last four blocks; "Bbt0" 01 at spare byte 8 always
// accepted, "1tbB" 01 while the socket has no table; every pair other than 11 is bad; the scan
// stops once every active socket has a table. A table that lists its own block: "Debug Messages in
// Eventlog" 1 deselects that block for erase and program, 2 or more selects it.
#pragma once

#include <cstdint>

#include "bbm/bbt/LinuxBbtTable.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_BBM_VPKX : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kHeadBytes = 0x20000;
  static constexpr uint32_t kHeadWords = kHeadBytes / 4;
  static constexpr uint32_t kCrcWord = 0x7FFF;
  static constexpr uint32_t kTableBytes = 2048;

  BBMgr_BBM_VPKX(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_BBM_VPKX() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                        // slot 7
  void NewDevicesNotify() override;                                     // slot 11
  bool BadBlocksReadNotify() override;                                  // slot 12
  uint32_t GetNumBlocksPreProg() override;                              // slot 22
  uint32_t GetPreProgBlock(uint32_t index, uint32_t phys[4]) override;  // slot 23
  int BB_QueryStyle() override;                                         // slot 28
  int BB_InitialHandleBBMark() override;                                // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;           // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;        // slot 34
  int BB_TableGetNumPages() override;                                   // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                       // slot 36

  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }
  // The 3-byte sector code and the LP16/LP17 byte.
  static void stm_ecc_gen(const uint8_t* data_p, uint8_t* ecc_p, uint32_t ecc_size);
  static uint8_t stm_afm_lp1617(const uint8_t* data_p);
  // The head CRC over a buffer of whole words (0xFFFFFFFF for any other length).
  static uint32_t crc32word(const uint8_t* buf_p, uint32_t bytes);
  void SetSpareECC(uint8_t* page_p) const;

  BBMgr_PartitionMap m_map;
  linux_bbt::LinuxBbtReader m_reader;
  uint32_t m_SwVersion = 0;
  uint32_t m_TotalBlocks = 0;
  uint32_t m_BlockHeadStartPartition = 2;
  uint32_t m_bbt_phys[4][2] = {};  // per socket: the blocks of logical dev-1 and dev-2
  uint8_t* m_table_p[4] = {};
  uint8_t* m_page_p[4] = {};
  uint8_t* m_head_p[4][2] = {};

 private:
  void MapBlocks();
  void GETBBTBLOCK(int dut);
  void mapBBT();
  void GenerateBlockHead();
  int HeadOf(uint32_t logical) const;  // 0 JVD0, 1 JVD1, -1 none
  void* Buffer(uint32_t bytes, uint8_t fill);
};
