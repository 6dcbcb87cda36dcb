// "MTK_MTD_MP" (id 0xd6): a HiFFS map in two fixed copies, with no boot area, no settings and
// no spare code. The reserve is the top (maximum bad blocks + 2) blocks, from
// N - maximum - 2; one map sector (hiffs::WriteMapSector, page index 0) describes its blocks:
// entries 0 .. maximum + 1 are 0x00FFFFFF unless set below, later entries 0xFFFFFFFF. A maximum
// above 118 is refused (the line "ERROR: ONLY 120 bad blocks at maximum supported!, but
// currently m_blk_bad_max = #%d\n", then 553 "Too many bad block allowed"): the reserve's
// maximum + 2 entries must fit one sector.
//
// The map copies are logical blocks L1 = min(N, I) - maximum - 1 and L2 = L1 - 1 (the image
// must leave them empty); per socket L2 goes to the first good reserve block and L1 to the second,
// both 0x00FFFFFC. Page 0 of L2 holds the sector with sequence 1, page 0 of L1 the same sector
// with sequence 0; the rest of those pages and all other pages are image data.
//
// A bad reserve block reads 0x00FFFFF9 (its replacement is itself). A bad data block takes the
// next reserve block downward from N - 1 (past listed bad blocks and never down to a map block),
// whose entry then holds the bad block's number. The reserve's other logical blocks have no
// place on the device (their physical blocks are the replacements and map blocks) and are not
// programmed; a socket whose reserve runs out fails ("Reserved block array too small, need:%d
// blocks on DUT%d \n").
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"
#include "bbm/fs/HiffsMapSector.h"

class BBMgr_WV_HIFFS : public BadBlockMgr {
 public:
  static constexpr uint32_t kMaxBad = hiffs::kEntriesPerSector - 2;

  template <typename... A>
  explicit BBMgr_WV_HIFFS(A... a) : BadBlockMgr(a...) {}
  ~BBMgr_WV_HIFFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  uint32_t m_reserve_start = 0;
  uint32_t m_l1 = 0, m_l2 = 0;
  uint32_t m_phys_l1[MAX_SOCKET_NUM] = {NO_BLOCK, NO_BLOCK, NO_BLOCK, NO_BLOCK};
  uint32_t m_phys_l2[MAX_SOCKET_NUM] = {NO_BLOCK, NO_BLOCK, NO_BLOCK, NO_BLOCK};
  uint32_t m_entry[MAX_SOCKET_NUM][hiffs::kEntriesPerSector] = {};
  FsDutBuffers m_page_l1_p;  // page 0 of L1 per DUT
  FsDutBuffers m_page_l2_p;  // page 0 of L2 per DUT
};
