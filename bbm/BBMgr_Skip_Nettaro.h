// "Skip Nettaro": the image lies on the good blocks of each socket (logical block L on the
// (L+1)-th good block), and page 15 of logical block 0 carries, per socket, a map page of the
// socket's bad blocks with a CRC of its main area. A socket with more than two bad blocks among
// blocks 0 to 3 is failed.
//
// Map page (per socket, bytes of the page buffer; Wb = main-area bytes):
//   0-3          CE FA AD BA (the header word, high byte first)
//   4-7          n, LE32 (n = the socket's listed bad blocks)
//   8..8+4n-1    n LE32 entries: the bad block numbers (low 16 bits), in list order
//   next 4       AF DE FE CA (the trailer word, high byte first)
//   up to Wb     0xFF
//   spare        0xFF except the CRC, LE32: from spare word 1 when the mark is in spare word 0
//                (pages of 2048 main words), else at offset Wb & ~3 (spare word 0)
// The CRC covers bytes 0 .. Wb - 1: the register starts as the complement of bytes 0-3 read
// big-endian, every further byte is shifted in through the table of polynomial 0x04C11DB7 (high
// bit first), and the result is complemented; that is CRC-32/BZIP2 of bytes 0 .. Wb - 5 XORed
// with bytes Wb - 4 .. Wb - 1 read big-endian.
//
// On a 16-bit device the same bytes fill the page buffer in the same order (device word k holds
// bytes 2k and 2k + 1), the CRC covers the whole main area (all of its bytes), its place is
// counted in spare words as above (so it never covers the spare word that holds the bad-block
// mark), and the page buffer spans the whole page (main and spare bytes), 0xFF beyond the layout.
//
// The bad-block mark offset (spare word 0 on pages of 2048 main words, else 5) is set when the
// object is built: the algorithm asks for it before Initialize.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_Skip_Nettaro : public BadBlockMgr {
 public:
  BBMgr_Skip_Nettaro(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_Nettaro() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  static constexpr uint32_t kHeader = 0xCEFAADBAu;
  static constexpr uint32_t kTrailer = 0xAFDEFECAu;
  static constexpr uint32_t kMapPage = 15;  // page of logical block 0 that carries the map

  uint8_t* m_bb_high_p[MAX_SOCKET_NUM];   // high bytes of the bad blocks, D bytes each
  uint8_t* m_bb_low_p[MAX_SOCKET_NUM];    // low bytes, D bytes each
  uint32_t* m_bb_list_p[MAX_SOCKET_NUM];  // the bad blocks joined again, D / 2 entries each
  uint32_t m_header;
  uint32_t m_trailer;
  uint8_t* m_map_page_p[MAX_SOCKET_NUM];  // one page (main and spare bytes) each
  uint32_t m_entry_cnt[MAX_SOCKET_NUM];

 private:
  // Entries the u32 arrays hold.
  uint32_t ListCapacity() const { return m_dev_blocks / 2; }
  // Byte offset of the CRC in the page.
  uint32_t CrcOffset() const;
  void* HostBuffer(uint32_t bytes);
  void BuildMapPage(int dut);
};
