// The SMP partition schemes: up to P partitions (28, or 16) from "SMP Partition Number" and
// "SMP Partition %d Start", "... End", "... Length" (%d = 1..N, all mandatory, in pages). Start and
// End become blocks rounded down, Length blocks rounded up; Size = End - Start + 1. Per socket,
// the i-th data block of a partition lands on the i-th good block at or above its Start (the
// partition map's walk); a partition with more bad blocks than Size - Length, or whose data
// would not land on good blocks of their own, fails that socket with "Not enough blocks in
// partition %d on DUT%d \n" (0-based index) and the other sockets go on.
//
// Refused with 553 before anything is selected:
// - "SMP Partition Number" above P ("SMP Partition Number exceeds the partition table size."):
//   the table has P entries;
// - an End above the device block count ("Partition End Address exceeds device size."), also
//   an End of 0xFFFFFFFF pages, which is no unused marker once divided;
// - a partition whose Start lies beyond its End or whose Length exceeds its Size (the partition
//   map's texts): its tail would be negative and wrap the deselection; members that deselect the
//   gaps between partitions also need them ascending and without overlap ("Partition overlap.").
//
// Selection: the tail of each partition (the blocks behind its data, End - (Start + Length) + 1
// of them) is deselected, from partition N down to the first one the member names; members with
// the gap step also deselect every block before the first partition, between partitions and
// behind the last; one SectorSelApply.
//
// The walk gives a logical block whose candidate lies beyond its partition's End no block at all:
// a tail left selected (0x78, 0x95) is written only inside its own partition, never onto the
// next partition's blocks (which that partition's data also takes), and a data block pushed past
// End fails the socket in the placement check.
//
// A member states its steps as data (a Desc) and keeps its own page data (the boot copies) or
// walk (pairs of blocks) in its own file.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/partition/BBMgr_PartitionMap.h"

class BBMgr_SmpFamily : public BBMgr_Skip {
 public:
  struct Desc {
    const char* dtor_text;  // the destructor's debug line
    const char* file;       // the file name in raised errors
    uint32_t partitions;    // P
    uint32_t first_tail;    // index of the first partition whose tail is deselected (0 or 1)
    bool gaps;              // deselect the blocks outside every partition; needs an ascending table
    bool descriptor;        // the 64-code mark descriptor from the mark settings, reported
    bool pairs;             // the special range of paired blocks ("SWP: Special Range ...")
  };

  BBMgr_SmpFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_SmpFamily() override;

  void Initialize() override;  // slot 1
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  bool BadBlocksReadNotify() override;                                  // slot 12
  bool HasSpecialBBmark() override;                                     // slot 20
  uint16_t* GetSpecialBBmark() override;                                // slot 21

  void MapBlocks();
  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }

  const Desc& m_desc;

 protected:
  BBMgr_PartitionMap m_map;
  // A member's own step after the table is read and before it is checked.
  virtual void OnTableRead() {}
  // A member's own step after the maps are allocated.
  virtual void OnMapsAllocated() {}
  [[noreturn]] void RaiseParam(uint16_t line, const char* text) const {
    Raise(EXC_PARAMETER, line, m_desc.file, text);
  }

 public:
  std::vector<uint32_t>& m_part_start = m_map.m_part_start;
  std::vector<uint32_t>& m_part_end = m_map.m_part_end;
  std::vector<uint32_t>& m_part_length = m_map.m_part_length;
  std::vector<uint32_t>& m_part_size = m_map.m_part_size;
  std::vector<uint32_t> (&m_part_bad_cnt)[4] = m_map.m_part_bad_cnt;
  uint32_t m_part_count = 0;
  std::vector<uint32_t> m_part_tail;
  uint32_t* (&m_block_map_p)[4] = m_map.m_block_map_p;
  uint32_t m_special_range_start = BBMgr_PartitionMap::kUnused;
  uint32_t m_special_range_end = BBMgr_PartitionMap::kUnused;
  BBMarkDescriptor m_bbmark_desc;
};
