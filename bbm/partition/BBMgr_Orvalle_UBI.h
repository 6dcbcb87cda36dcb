// "BBM_Orvalle_UBI": "BBM_Orvalle" (256 partitions, entry 255 in the place of entry 15 in the
// deselection) for images whose upper partitions hold UBI volumes, which tolerate a short
// partition. The optional settings "MTD1 Start block" .. "MTD4 Start block" are read (and printed
// as debug lines); the first one decides: partitions that start below it are count-tested (and
// placement-checked) as in the QMP map, partitions from it on are not. In every partition a logical
// block whose walk runs beyond End has no block (0xFFFFFFFF) instead of a block of the next
// partition, and a socket without a block for a page gets no data for it while the other sockets
// are programmed. Without "MTD1 Start block" the first MTD block is 0xFFFFFFFF: every partition is
// count-tested. Main areas other than 512, 2048, 4096 and 8192 bytes raise 553 "Page Size is not
// supported". The deselection prints its gaps as debug lines.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_QmpFamily.h"

class BBMgr_Orvalle_UBI : public BBMgr_QmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_Orvalle_UBI(A... a) : BBMgr_QmpFamily(kDesc, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  void MapBlocks() override;

  static const Desc kDesc;

  uint32_t m_mtd_start[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

 protected:
  void OnTableRead() override;
};
