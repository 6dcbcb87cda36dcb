// "Samsung Windows CE style": the last blocks of the device hold a table block at the top and a
// pool of replacement blocks below it. Per socket:
//
// - The table block is the highest good block from the device's last block down (at most down to
//   D - M - 2); its logical block number is D - M - 1 (D device blocks, M the maximum bad count).
// - Every bad block of the socket, in block order, takes the next good block of the pool,
//   counted downwards from the block below the table block. A pool block that is itself bad
//   gets an entry too, and every skipped block counts as used.
// - The table (pages 1 .. P - 1 of the table block) holds 16-bit entries, low byte first, in the
//   main areas only: word 0 the used count, word 1 + b block b's replacement (0xFFFF: good).
//   A page holds (main bytes / 2) words: one per device word on 16-bit devices; on 8-bit devices
//   the same word form packed two bytes per entry, so no entry falls into a spare area. Each full
//   table page carries a copy of the first image page's spare area with the make_ecc_512 code of
//   its first 512 bytes at spare bytes 8, 9, 10, taken once the page is complete (used count
//   included); the last, partly filled page keeps 0xFF in its spare area.
// - The image carries one extra page at its start: image page 0 goes to page 0 of the table block,
//   and device page p of every other block holds image page p + 1 (the last page holds page 0 of
//   the next image block).
//
// Verify compares the shifted pages; a read gives each logical block's device pages at the block's
// place (the device's layout, the table block's pages at the table's logical block).
//
// A socket whose bad blocks use up the pool is failed ("Number of bad blocks exceeds maximum on
// dut%d") and gets no table block. Refused at Initialize (553): fewer than 2 pages per block or a
// table that does not fit pages 1 .. P - 1 ("Bad pBFFI"), main areas below 512 bytes (no room for
// the code's sector), and an image of fewer than D - M blocks (the table block would never be
// programmed and the last image block's page would come from past the image).
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SamMS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_SamMS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // Where block b's entry lies in a table buffer.
  uint8_t* GetPointerToBlockInBBFI(uint8_t* table, uint32_t b) const;

  struct SocketTable {
    uint32_t table_block;  // physical; NO_BLOCK when the socket has no table
    uint32_t used;
    uint32_t candidate;
    uint8_t* table_p;
  };
  SocketTable m_sock[MAX_SOCKET_NUM] = {};
  uint8_t* m_first_page_p = nullptr;
  uint8_t* m_next_page_p = nullptr;
  uint8_t* m_spare_copy_p = nullptr;
  uint32_t m_table_buf_size = 0;
  uint32_t m_spare_bytes = 0;

 private:
  uint32_t TableLogicalBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
  uint32_t EntriesPerPage() const { return m_mainarea_sz_bytes / 2; }
  // Byte offset of table word t in a table buffer.
  uint32_t WordOffset(uint32_t t) const;
  // The spare copy and the code of the page's first 512 bytes into table page k (0-based).
  void SealPage(uint8_t* table, uint32_t k) const;
  bool FailSocket(int d);
};
