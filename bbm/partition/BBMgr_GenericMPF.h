// "Generic Multiple Partition": sixteen partitions from "QMP Partition %d Start", "QMP Partition %d
// End" and "QMP Partition %d Length" (%d = 1..16, blocks, all mandatory; Start 0xFFFFFFFF marks a
// partition unused). Only the data blocks Start..Start+Length-1 of the used partitions are
// programmed: Initialize deselects every block, selects each used partition's data and applies
// the selection once (a host that applies pending selections only on SectorSelApply would
// otherwise keep every block selected). Per socket, the i-th data block of a partition lands on
// the i-th good block at or above its Start; a partition with more bad blocks than Size - Length
// (unsigned), or whose data would not land on good blocks of their own inside the device (a
// Length above Size, data running into the next partition), fails that socket with "Not enough
// blocks in partition %d on DUT%d \n" (0-based partition index); the other sockets go on.
//
// Settings are refused with 553: an End above the device block count ("Partition End Address
// exceeds device size."), a Start with its top bit set or above the device block count
// ("Partition Start Address is invalid value."), a Start + Length with its top bit set or above
// the device block count ("Partition Length is invalid value."; the sum is taken without
// wrap-around, so a huge Length cannot pass as a small one). Start or Start + Length equal to the
// device block count pass; an End equal to it passes Initialize and raises 32 "assert failed:
// endPart<m_dev_blocks" at the first scan.
//
// The special bad-block mark descriptor (9 codes, built on the first Initialize and kept): spare
// word 0 and 5 compared (low byte on 8-bit devices, whole word on 16-bit devices), end code at 6.
// It is reported for pages of at most 512 main words.
//
// A base class: derived schemes call Initialize, BadBlocksReadNotify and BlockNumTranslate and
// rely on
// - the table members m_part_start, m_part_end, m_part_length, m_part_size (one entry per
//   partition, index j for partition j + 1) and m_part_bad_cnt[dut][j] (the last scan's bad
//   blocks inside [Start, End]);
// - m_block_map_p[dut][logical], the physical block of each socket (0xFFFFFFFF = unmapped), host
//   buffers of one word per device block, allocated by Initialize and rebuilt by every scan;
// - m_bbmark_desc_p, the descriptor's codes once built;
// - the three name tables m_part_start_names, m_part_end_names, m_part_length_names;
// - MapBlocks(), which rebuilds the maps from the socket lists (with the placement check, which
//   counts the blocks TableBlock names as taken), and IsPartitionUsed(j);
// - the destructor, which writes "BBMgr_GenericMPF: dtor\n" and gives the maps and the
//   descriptor back to the host.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_GenericMPF : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;

  BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_GenericMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  bool BadBlocksReadNotify() override;                                  // slot 12
  bool HasSpecialBBmark() override;                                     // slot 20
  uint16_t* GetSpecialBBmark() override;                                // slot 21

  void MapBlocks();
  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }

 protected:
  // A block a derived scheme keeps for itself on socket `dut` (its table blocks): partition data
  // landing there fails the socket with the shortage line. None here.
  virtual bool TableBlock(int dut, uint32_t block) const;

  BBMgr_PartitionMap m_map;

 public:
  std::vector<uint32_t>& m_part_start = m_map.m_part_start;
  std::vector<uint32_t>& m_part_end = m_map.m_part_end;
  std::vector<uint32_t>& m_part_length = m_map.m_part_length;
  std::vector<uint32_t>& m_part_size = m_map.m_part_size;
  std::vector<uint32_t> (&m_part_bad_cnt)[4] = m_map.m_part_bad_cnt;
  uint16_t* m_bbmark_desc_p = nullptr;
  uint32_t* (&m_block_map_p)[4] = m_map.m_block_map_p;
  const char* m_part_length_names[kPartitions] = {};
  const char* m_part_start_names[kPartitions] = {};
  const char* m_part_end_names[kPartitions] = {};

 private:
  BBMarkDescriptor m_bbmark_desc;
};
