// "Multi-Partition w NFC an BBT" (0xa0): sixteen partitions from "QMP Partition %d Start", "...
// End", "... Length" (%d = 1..16, mandatory), each skip-mapped inside its own range as the
// generic multiple-partition scheme does ("Not enough blocks in partition %d on DUT%d \n"), and one
// Linux-style table per socket (primary "Bbt0" only) in page 0 of the first good block after the
// last used partition, in the NFC sector format with the Reed-Solomon parity of every sector.
// The table's logical block is the one after the last partition's End; it is selected for
// programming, its other pages get no data. A socket without a good block between there and
// the device end fails with "No good block for the BB table on DUT%d" (READ, its bit, 0, 1).
//
// Settings are refused with 553 as the generic scheme refuses them ("Partition End Address exceeds
// device size.", "Partition Start Address is invalid value.", "Partition Length is invalid
// value."). Bad blocks are filled with zeros on the first program. The table is not read back:
// every power-up scans the marks.
#pragma once

#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;

  BBMgr_NFC_GMPF_LinBBT(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_NFC_GMPF_LinBBT() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  int FillBadBlocksWithZeros() override;          // slot 18

  BBMgr_PartitionMap m_map;
  uint32_t m_table_logical = NO_BLOCK;  // the block after the last partition
  uint32_t m_table_phys[4] = {NO_BLOCK, NO_BLOCK, NO_BLOCK, NO_BLOCK};
  uint8_t* m_page_p[4] = {};
};
