// "Skip in Partitions with Table": the device's blocks are used in pairs, and the image's eight
// table blocks receive each socket's own placement.
//
// Layout (blocks; settings "SPWT:Table Partition Start Block" T = 64, "SPWT:Table Partition
// Block Number" L = 3776, "SPWT:Data Partition Start Block" = 112, "SPWT:Free Block Numer" F =
// 208 by default): partition 0 is [0, T) and is never programmed; partition 1 is [T, device - F);
// the last F blocks are the free area. Per socket, each partition's logical pairs (k, k + 1) go to
// the next pair (c, c + 1) of which neither block is bad; the free area continues the pairs of
// partition 1 as long as they stay inside the device. A socket whose data block T + L - 1 lands
// outside the device fails with "Not enough blocks in partition %d on DUT%d \n"; a logical block
// without a block inside the device is written on no socket.
//
// Table blocks T .. T + 7 are given per socket: the image page with the socket's physical block
// numbers patched in as 4-byte fields (low byte, second byte, 0, 0), W = data start + 16 * (g +
// (P * ((block - T) / 2)) / 2), g = page / 2, P = pages per block:
// - odd pages: bytes 16, 20, .. 44 take map[W + 0, 2, .. 14]; sector 0's BCH is recomputed;
// - even pages: bytes 12, 16, .. 104 take map[64 + 0, 2, .. 46], bytes 1208 .. 1236 map[W + 0, 2,
//   .. 14], byte 1804 map[2 * (block / 2)], byte 3284 the good blocks (device - T - bad pair
//   blocks), byte 3288 the bad pair blocks (2 for each bad pair at or above T); sectors 0, 2, 3
//   and 6 get their BCH recomputed;
// - in blocks T + 6 and T + 7 the pages with g >= 236 - 3 * (P / 2) are the image's; both pages
//   with g = 235 - 3 * (P / 2) also take the number of free-area pairs at byte 2256 and the free
//   area's blocks from byte 2260 on, and every sector's BCH is recomputed.
// A sector's BCH (Ecc_13B_BCH) covers its 512 bytes and the first three bytes of its 16-byte
// spare chunk and goes to bytes 3..15 of that chunk.
//
// Refused with 553 at Initialize, before the device is touched ("Partition table layout is not
// supported: ..."): a main area below 4,096 bytes or a spare area below 16 bytes per 512 (the
// fields reach byte 3,291, the parity chunks main + 16 per sector); an odd table start, free
// count or device block count (the pair walk would write past the map); a table partition that
// does not end by the free area; a table page that would read a map entry at or beyond the device
// block count; a free area whose pairs would not fit the page's main area. So the defaults (4,096
// blocks) are refused on a device of 1,024 blocks.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/partition/BBMgr_PartitionMap.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
 public:
  BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_Partition_Table() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  void MapBlocks();

  BBMgr_PartitionMap m_map;  // holds m_block_map_p
  uint32_t* (&m_block_map_p)[4] = m_map.m_block_map_p;
  uint8_t* m_page_buf_p[4] = {};
  uint32_t m_dwDevPartitionSt[2] = {};
  uint32_t m_dwDevPartitionLen[2] = {};
  uint32_t m_data_start = 0;
  uint32_t m_free_blocks = 0;
  uint32_t m_good_blocks[4] = {};
  uint32_t m_bad_pair_blocks[4] = {};
  uint32_t m_free_pairs[4] = {};

 private:
  void CheckLayout();
  // The W of a table page.
  uint32_t TableWindow(uint32_t blk, uint32_t page) const;
  bool IsImagePageOfTable(uint32_t blk, uint32_t page) const;
  bool IsFreeAreaPage(uint32_t blk, uint32_t page) const;
  void PatchTablePage(uint32_t dut, uint32_t blk, uint32_t page);
};
