// The MBBS partition schemes' common part: up to 16 partitions from "ALG_MBBS: Partition %d
// Start", "... Length", "... Size" (%d = 0..15; a partition is used when all three are set),
// refused with 553 "Partition size too small for data." (Size below Length), "Partition overlap."
// (a used partition from partition 1 on starting inside the previous used one) and "Partition End
// Address exceeds device size." (Start + Size beyond the device, or Size 0: the in-place
// strategies index the maps with every block of the range); everything outside the partitions'
// data deselected, one SectorSelApply per partition; the skip-mapped partitions handed to the
// partition layer, which holds the four maps.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_MBBS_Family : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;

  BBMgr_MBBS_Family(const char* file, BB_SCHEME_CTOR_PARAMS);

  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4

  BBMgr_PartitionMap m_map;
  uint32_t m_start[kPartitions] = {}, m_length[kPartitions] = {}, m_size[kPartitions] = {};

 protected:
  bool IsUsed(uint32_t k) const { return m_start[k] != 0xFFFFFFFFu; }
  void ReadPartitions();
  void DeselectOutsideData();
  // The used partitions from `first` on go to the layer (skip inside their range).
  void SetSkipPartitions(uint32_t first);
  // Fails the socket with the shortage line of partition k.
  void FailShort(uint32_t d, uint32_t k);

  const char* m_file;
};
