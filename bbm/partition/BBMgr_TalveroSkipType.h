// "Mixed style Multiple Partition": a fixed boot partition and one file-system partition.
// - Partition 0: blocks 0..7; image blocks 0..3 go to its first four good blocks; up to 4 bad
//   blocks tolerated.
// - Partition 1: blocks 8 .. device end; image blocks 4 .. 4 + Length - 1 go to its good blocks
//   in order, Length = "Talvero FileSystem Partition Length" (blocks; default device blocks -
//   maximum bad blocks - 8). It tolerates as many bad blocks as its spare room allows, End -
//   Start - Length + 1, and never more than the device's maximum: a larger tolerance would let
//   its last data blocks map past the device end.
// Logical blocks 0 .. Length + 3 are selected, every later one deselected. A socket with more bad
// blocks in a partition than it tolerates fails with "Not enough blocks in partition %d on skt %d
// \n"; the other sockets go on. A Length above device blocks - 8 is refused with 553
// ("Talvero FileSystem Partition Length exceeds the file-system partition."). 16-bit devices get
// a warning line in the event log; their mapping is the same.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/partition/BBMgr_PartitionMap.h"

class BBMgr_TalveroSkipType : public BBMgr_Skip {
 public:
  BBMgr_TalveroSkipType(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_TalveroSkipType() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  bool BadBlocksReadNotify() override;                                  // slot 12

  uint32_t m_part_start[2] = {};
  uint32_t m_part_end[2] = {};
  uint32_t m_part_length[2] = {};
  uint32_t m_part_max_bad[2] = {};
  uint32_t m_part_bad_cnt[4][2] = {};
  BBMgr_PartitionMap m_map;  // holds the four maps

 private:
  void MapSocket(int dut);
};
