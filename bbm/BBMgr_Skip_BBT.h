// "Skip BBT": the image lies on the good blocks of each socket (logical block L on the (L+1)-th
// good block), and the first pages of logical block 0 carry, per socket, the map from logical to
// physical blocks in place of the image's block 0. Blocks from "Special partition end block" on
// are not programmed.
//
// Block map (per socket): N = D - M entries, entry j the physical block of logical block j on
// that socket, BE16, followed by one end entry FF FF. E = main-area bytes / 2 entries fill the
// main area of each page: page p carries entries p x E .. p x E + E - 1, the spare area is 0xFF,
// and so is everything after the end entry; the pages after the last map page are all 0xFF.
// The last map page carries the rest of the map like any other: every socket gets all N entries,
// whatever its bad blocks, since each of its logical blocks below N lies on a good block once it
// has passed the bad-block count check. On a 16-bit device each entry is one device word.
#pragma once

#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
 public:
  BBMgr_Skip_BBT(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_BBT() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  using BBMgr_Skip::BlockNumTranslate;
  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  static constexpr uint32_t kPageBufExtra = 100;  // bytes each page buffer holds beyond a page

  uint16_t m_end_blk;                     // "Special partition end block"
  uint8_t* m_map_p[MAX_SOCKET_NUM];       // N + 1 BE16 entries each
  uint8_t* m_page_buf_p[MAX_SOCKET_NUM];  // the map page being handed out
  uint32_t m_map_entries;                 // N

 private:
  // Map entries per page.
  uint32_t EntriesPerPage() const { return m_mainarea_sz_bytes / 2; }
  uint32_t MapBytes() const { return (m_map_entries + 1) * 2; }
  void MapFill();
};
