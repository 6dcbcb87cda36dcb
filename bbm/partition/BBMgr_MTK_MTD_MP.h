// "MTK_MTD_MP": up to 32 partitions given in bytes, "Partition %d Physical Start" and "Partition
// %d Data Size" (%d = 0..31, both optional; a partition without a Physical Start is unused). The
// partitions' data lie back to back in the image: partition j's data start at the logical block
// where partition j - 1's end. Logical block l of partition j goes to its physical start plus
// (l - data start), walked past the socket's bad blocks from block 0 on (every bad block below
// counts, also those of earlier partitions). Every selected block outside the used partitions'
// data is deselected.
//
// Both values must be whole blocks (main bytes of a block); any other value is refused with 553
// "'<key>' is not a whole number of blocks": rounding down would drop a partial last block and
// move the next partition's data start in the image. A block walked past the device end on an
// active socket raises 40. A logical block outside every partition translates to no block
// (0xFFFFFFFF) on every socket: program, verify and blank check skip it as deselected, while a
// read (and an erase through the scheme) covers every image block and must pass it by rather than
// stop the job.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
 public:
  static constexpr uint32_t kPartitions = 32;

  BBMgr_MTK_MTD_MP(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MTK_MTD_MP() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4

  bool IsPartitionUsed(uint32_t j) const { return m_part_phys_start[j] != 0xFFFFFFFF; }

  uint32_t m_part_phys_start[kPartitions] = {};
  uint32_t m_part_data_start[kPartitions] = {};
  uint32_t m_part_data_blocks[kPartitions] = {};
};
