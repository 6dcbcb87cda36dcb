// "Trivane Multiple Partition V2 style": the QMP scheme with the shortage line "... on DUT%d \n", a
// descriptor of always 64 codes from the mark settings, and a valid-page count for partitions 5
// on. m_used_parts is the number of leading used partitions (0 when partition 1 is unused, else the
// index of the first unused entry, or 16); partitions 5 .. m_used_parts each need "QMP Partition %d
// validpagecnt" (the pages of the partition's data that carry data). In the last data block of such
// a partition (Start + Length - 1) the pages above V = validpagecnt - (Length - 1) x pages per block
// get no data on any socket (not programmed, not verified); page V itself is programmed, as the
// target's loader expects. Reading returns the image pages as they are. Partitions 1 to 4 are
// programmed whole.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_TrivaneMPF_V2 : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_TrivaneMPF_V2(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7

  static const Desc kDesc;
  static constexpr uint32_t kFirstCounted = 4;  // table index of partition 5

  uint32_t m_used_parts = 0;
  uint32_t m_part_valid_pages[16] = {};

 protected:
  void OnTableRead() override;
};
