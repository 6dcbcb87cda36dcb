// "BroadCom XOR Remapping": the sixteen QMP partitions ("QMP Partition %d Start", "... End",
// "... Length", 1..16, blocks, all mandatory) in a remapped block space. The device sits at byte
// offset S of a 512-MiB window whose addresses pass through XOR 0x1FC00000: with B the main bytes
// of one block and T the main bytes of the device (taken in 64 bits), S = 0x18000000 for T up to
// 128 MiB, 0x10000000 up to 256 MiB, else 0; physical block p is remapped block
// ((p * B) XOR 0x1FC00000 - S) / B and remapped block r physical block ((r * B + S) XOR 0x1FC00000)
// / B. On a 128-MiB device of 2,048-byte pages this exchanges block r with block r XOR 992.
//
// The partitions are laid out in the remapped space like the QMP partition map (table check,
// deselection of everything outside the partitions' data, each partition's data on the good
// blocks of its range, shortage line "Not enough blocks in partition %d on DUT%d \n", placement
// check); the socket's bad blocks are converted into that space, and each map entry is the
// physical block of the remapped candidate.
//
// Refused with 553 at Initialize:
// - a device that the transform does not map onto itself ("Device size is not supported by the
//   XOR remapping."): below 128 MiB every block would land past the device end, nothing would be
//   programmed and verify would still pass;
// - a used partition that starts at or above the window's end, 0x20000000 / B ("Partition Start
//   is outside the XOR remapping window."): such a partition has no remapped placement.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_QX410_Broadcom : public BBMgr_Qualcomm {
 public:
  BBMgr_QX410_Broadcom(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_QX410_Broadcom() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  bool BadBlocksReadNotify() override;                                  // slot 12

  void MapBlocks();
  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }
  uint32_t ToRemapped(uint32_t phys) const;
  uint32_t ToPhysical(uint32_t remapped) const;

  BBMgr_PartitionMap m_map;
  std::vector<uint32_t> m_remap_bad[4];  // per socket, its bad blocks in the remapped space, sorted
  uint32_t m_dwStartOffset = 0;

 private:
  uint32_t StartOffset() const;
  uint64_t BlockBytes() const { return uint64_t{m_page_size} * m_dev_word_size * m_pages_per_blk; }
};
