// "Qualcomm Multiple Partition v2.1" (also "QMP v2.1 Enhance"): an image of N partitions
// ("QMP Max Partitions"), numbered from 0 in their settings "QMP Partition %d Start", "... End",
// "... Length" (blocks, all required), behind a data offset ("QMP Data Offset", in image words:
// main plus spare words, as the image holds pages; a whole number of blocks). Logical blocks 0 ..
// offset - 1 are deselected; the image's blocks Start + offset .. Start + offset + Length - 1 of
// each used partition stay selected and every other block is deselected; per socket they land on
// the good blocks of the partition's range from Start on. A socket whose partition holds more bad
// blocks than Size - Length (a signed test: a Length above Size fails every socket) is failed with
// "Not enough blocks in partition %d on DUT%d \n" (partition number, socket number).
//
// The walk covers the map entries Start..End of each partition only, with the candidate starting
// offset blocks below Start: a partition whose Length exceeds Size - offset has its last data
// blocks placed by the next partition's walk, which does not know this partition's bad blocks (with
// offset 2, (10, 19, 9) then (20, 29, 8) and block 15 bad, logical 19 and 20 both land on block 18
// while the count test passes). The placement check of BBMgr_PartitionMap fails such a socket once,
// with the shortage line: no two data blocks of a socket share a block, and none lands beyond the
// device or on a listed bad block.
//
// Choices of this implementation:
// - An unused partition (Start 0xFFFFFFFF) selects nothing, whatever its Length (taken as signed
//   numbers, its window would keep blocks offset .. offset + Length - 2 selected, and a walk could
//   put two of them on one block).
// - The windows are computed in 64 bits: no signed overflow.
// - "QMP Max Partitions" above the device block count raises 553 "Image Error: Number of Partitions
//   exceeds device blocks." (a table of more partitions than blocks cannot be laid out).
// - The mark descriptor (64 codes, built on the first Initialize only): default position D (spare
//   byte 5 on an 8-bit device with 512-byte pages, else 0) and "BB Mark position" P (D when absent).
//   A position at or beyond the end code (entry 63) raises 553 instead of overwriting it.
//
// Schemes that build this scheme by its id 0x73 through the registry (with the whole device's
// blocks) and drive it only through Initialize, NewImageDataNotify, BlockNumTranslate, PageDataGet,
// ReportBadBlock, NewDevicesNotify and BadBlocksReadNotify get exactly the behaviour of the selected
// scheme.
#pragma once

#include <cstdint>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF_21 : public BBMgr_Qualcomm {
 public:
  // What a copy of this scheme changes.
  struct Variant {
    const char* dtor_text;
    const char* file;
    bool vastrel;  // BBMgr_VS_R260_04's three rules
  };

  BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(kVariant, BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_QualcommMPF_21() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  bool BadBlocksReadNotify() override;                                  // slot 12
  bool HasSpecialBBmark() override;                                     // slot 20
  uint16_t* GetSpecialBBmark() override;                                // slot 21

  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }
  void MapBlocks();

  static const Variant kVariant;

  const Variant& m_variant;
  BBMgr_PartitionMap m_map;
  BBMarkDescriptor m_bbmark_desc;
  uint32_t m_max_partitions = 0;
  uint32_t m_data_offset = 0;
  uint32_t m_offset_blocks = 0;

 protected:
  BBMgr_QualcommMPF_21(const Variant& v, BB_SCHEME_CTOR_PARAMS);
};
