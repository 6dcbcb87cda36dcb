// The two-copy "BBT" table schemes: per socket a bad-block table of two copies in the device's
// two highest good blocks, BBT0 in the highest, BBT1 in the good block below it. A copy is a
// header page and a bitmap page, built for all four sockets in the host work space (per socket 4
// pages of 2,112 bytes, so at least 33,792 bytes; 545 "Work Space not large enough, check
// Database !!!" below it).
//
// - Geometry: pages of 2,048 + 64 bytes on a x8 device only, at most 8,192 blocks (one bitmap
//   page of 2 bits per block); anything else is refused at construction with 553 "Not supported
//   NAND GEOMETRY ". The layout has no form for 2,048-word x16 pages: their spare area would not
//   hold the parity fields where the table reader looks for them.
// - The bad-block mark is read at spare byte 48 (GetBadBlockMarkOffset).
// - Header page (little-endian): "BBT\0", 0, the copy index (0 BBT0, 1 BBT1), 0x200, the socket's
//   number of bad blocks, then zeros to byte 63 (older form: zeros to byte 30, 0xFF from byte 31),
//   0xFF to the end of the main area. Bitmap page: block b in byte b / 4, bits 2(b % 4) and
//   2(b % 4) + 1: 11 good, 00 bad, all other bits 1. Read back, any pair other than 11 is bad.
// - Spare form. BCH (the V2 member): each 1,024-byte half of the main area followed by its 32
//   bytes of BCH parity (GF(2^14), t = 18): half 0, parity 0, half 1, parity 1. Hamming (the
//   older members): the main area in place, the 16-bit line/column code of each 256-byte chunk
//   m little-endian at spare byte 2m, the rest of the spare area 0xFF.
// - Placement. Data blocks map by the member's rule (partitions skip-mapped inside their ranges
//   through the partition layer, or the plain skip); logical blocks device blocks - 1 and - 2 map
//   by reverse skip onto the two highest good blocks. A socket with fewer than two good blocks
//   fails with "Not enough blocks to store BBT on DUT%d \n"; a socket whose data would land on
//   one of its own table blocks fails once with the shortage line "Not enough blocks in partition
//   %d on DUT%d \n" (that data would otherwise be overwritten by the table).
// - Pages. The table blocks get the work-space pages in pages 0-3 (older members: 0-1), page p of
//   copy c being header (p even) or bitmap (p odd), one buffer per socket; a socket without a
//   table gets no data there. Later pages of those blocks are image pages.
// - Read-back (V2 member, table style): pages 0 and 1 of the four highest device blocks, from the
//   top. For each active socket the first block whose header page starts with "BBT\0" gives its
//   bitmap: each 00 field marks that block bad, except for the last two device blocks (the table
//   blocks are placed by the scan of the marks). Reading four blocks finds both copies also when
//   the two top blocks of a socket are bad. The parity is not checked. A socket that holds no
//   table while another one does is failed with "Fresh and Reprogram devices are mixed %x" (READ,
//   its bit, 0x4242, 1); when no socket holds one the marks are scanned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "bbm/partition/BBMgr_PartitionMap.h"

class BBMgr_TQ_BBT_Family : public BBMgr_Skip {
 public:
  enum class PARTS_E : uint8_t {
    NONE,      // no partitions: logical 0 .. device blocks - maximum bad - 1 by the plain skip
    GAPS,      // the partition table checked; the gaps between partitions' data deselected
    SELECTED,  // every block deselected, then each partition's data selected
  };
  struct Form {
    PARTS_E parts;
    bool bch;           // BCH halves (else the 256-byte Hamming code)
    bool read_back;     // table style at power-up
    uint32_t pages;     // table pages per block: 4 or 2
    uint32_t zero_end;  // header bytes 0 .. zero_end - 1 preset to 0 (64 or 31)
    const char* file;
  };

  static constexpr uint32_t kPageBytes = 2112;
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kWorkSpaceBytes = 16 * kPageBytes;  // 4 sockets x 4 pages
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kReadBlocks = 4;

  BBMgr_TQ_BBT_Family(const Form& form, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_TQ_BBT_Family() override;

  void Initialize() override;  // slot 1
  using BadBlockMgr::BBTable_Flexmemcpy;
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                  // slot 7
  void NewDevicesNotify() override;                               // slot 11
  bool BadBlocksReadNotify() override;                            // slot 12
  int BB_QueryStyle() override;                                   // slot 28
  int BB_InitialHandleBBMark() override;                          // slot 29
  int BB_TableQueryPage(int i, int& blk, int& page) override;     // slot 33
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;  // slot 34
  int BB_TableGetNumPages() override;                             // slot 35
  bool BB_GetBadBlockInfo(uint8_t* map) override;                 // slot 36

  // The 16-bit line/column code of a 256-byte chunk (bits 0-2 column, 3-10 line, 12-13 the
  // complementary column sums 0 and 1, 15 the parity of bits 1-10 and 13).
  static uint16_t NAND_m_Ecc1Calculate(const uint8_t* chunk_p);
  // The 32 parity bytes of a 1,024-byte half.
  static void Ecc_bch_1kIn_Out32Byte(const uint8_t* half_p, uint8_t* parity_p);

  // Work-space page of socket d, copy c, header (0) or bitmap (1).
  uint8_t* WorkPage(uint32_t d, uint32_t c, uint32_t kind) const {
    return m_work_p + (d * 4 + c * 2 + kind) * kPageBytes;
  }

  Form m_form;
  BBMgr_PartitionMap m_map;
  uint8_t* m_work_p = nullptr;
  uint8_t* m_readback_map_p = nullptr;  // one byte per block, bit d = bad on DUT d
  uint32_t m_table_phys[4][2] = {};     // BBT0, BBT1 per socket (NO_BLOCK: none)
  bool m_header_valid[4] = {};
  uint32_t m_copy_taken[4] = {};  // block whose bitmap a socket took (0: none)
  int m_last_parsed = -1;
  std::vector<uint8_t> m_read_page;  // a table page read back, as bytes

 private:
  void BuildPages(uint32_t d);
  // Posts the line and fails the socket; true when no socket is left.
  bool FailDut(uint32_t d, const std::string& line);
};
