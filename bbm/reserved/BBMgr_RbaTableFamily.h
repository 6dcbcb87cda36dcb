// The reserved-block-area table layout shared by five schemes: a reserved block area (RBA) at a
// fixed place near the end of the device, every bad user block replaced by a good RBA block counted
// down from the RBA's top, and a relocation table in page 0 of one or two table blocks per socket
// with a software spare code. Each member file is a description record (below) and its layout
// rule: where the RBA, the user blocks and the table blocks lie, and how a bad table block moves.
//
// Relocation table (per socket, page 0 of each table block; 32-bit members):
//   0-3 magic, 4-7 dwBadBlkCnt, 8-11 dwReDirectBlkIdx (the next candidate after the last
//   replacement), then for the c bad blocks of the socket: first {bad, replacement} for the bad
//   blocks that have one (ascending), then zero bytes for the others; the rest of the main area 0,
//   the spare 0xFF but for the member's code. The words are big-endian or little-endian as the
//   member says. dwBadBlkCnt counts the bad blocks below the member's count limit and every bad RBA
//   block the replacement walk passes over. 16-bit member: page 0xFF, magic 81 7E, LE16 count,
//   LE16 pairs.
// Pages 1.. of the table blocks carry the filler page (main 0x00, spare 0xFF with the code of that
// zero data), or the image (16-bit member). A member with 528-byte sectors lays the table's bytes
// into sectors of 512 data bytes and 16 spare bytes, the code in each sector's spare.
//
// Checks (553 each): a device too small for the member's fixed layout raises "RBA area exceeds
// device size."; the maximum bad-block count is lowered to the RBA size and to the pairs the table
// page holds, so a socket whose table would not fit is failed instead of overrunning the page.
// Translation refuses a logical block at or beyond the device (40). No two programmed logical
// blocks share a physical block; a bad table block is moved as the member says or fails the
// socket, never programmed over its mark.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

class BBMgr_RbaTableFamily : public BadBlockMgr {
 public:
  enum RBA_CODE_E : uint8_t {
    RBA_CODE_BCH14,    // BCH-4 over GF(2^14), 512 sector bytes + spare 16i .. 16i + 8 -> 16i + 9
    RBA_CODE_RS10,     // RS over GF(2^10), 8 parity symbols in 10 bytes at sector bytes 518 .. 527
    RBA_CODE_BCH13,    // BCH-4 over GF(2^13), 512 sector bytes + 9 x 0xFF -> 16i + 9 .. 16i + 15
    RBA_CODE_HAMMING,  // 3-byte Hamming code of the first 512 bytes at spare 6 .. 8
  };

  struct RBA_DESC {
    const char* class_name;  // traces: "<class>: dtor\n"
    const char* file;        // source file name of raised errors
    uint32_t magic;
    bool big_endian;
    uint32_t field_bytes;  // 4: 32-bit header and pairs; 2: the 16-bit table
    bool sector528;        // the page is built as 528-byte sectors
    RBA_CODE_E code;
  };

  BBMgr_RbaTableFamily(const RBA_DESC& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_RbaTableFamily() override;

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  void MapBlocks();
  void BMPBufferGenerate();
  // The member's code of one page (its main area and spare).
  void SetSpareAreaValues(uint8_t* page, uint8_t* spare) const;
  static uint32_t swap32(uint32_t v);
  static void SwapEndian(uint8_t* buf, uint32_t n);

  // The 7 parity bytes of the 521-byte message (512 sector bytes and 9 spare bytes).
  static void nand_calculate_ecc_BRCM(const uint8_t* sector, const uint8_t* spare9, uint8_t ecc[7]);
  // The 10 code bytes of a 528-byte sector (over its 512 data bytes and spare bytes 0 .. 5).
  static void Calculate_ECC_RS(const uint8_t* sector528, uint8_t out[10]);
  // The 7 bytes of the 52-bit GF(2^13) code of 512 bytes followed by 9 bytes 0xFF.
  static void CalculateECC_BCH13(const uint8_t* sector, uint8_t out[7]);

  // ---- State ----
  const RBA_DESC& m_desc;
  uint32_t m_usRBAStart = 0;
  uint32_t m_rba_size = 0;
  uint32_t m_user_start = 0;   // physical block of logical block 0
  uint32_t m_prog_blocks = 0;  // NumBlocksProgGet
  uint32_t m_count_limit = 0;  // dwBadBlkCnt counts the bad blocks below this
  uint32_t m_pair_limit = 0;   // bad blocks below this get a replacement and a pair
  uint32_t m_repl_top = 0;     // the replacement walk starts here, downward to m_usRBAStart
  uint32_t m_table_logical[2] = {NO_BLOCK, NO_BLOCK};
  uint32_t m_table_phys[MAX_SOCKET_NUM][2] = {};
  struct BAD_BLK_INFO {
    uint32_t magic;
    uint32_t dwBadBlkCnt;
    uint32_t dwReDirectBlkIdx;
  };
  BAD_BLK_INFO m_stBadBlkInfo[MAX_SOCKET_NUM] = {};
  std::array<std::vector<uint32_t>, MAX_SOCKET_NUM> dwBlockMap;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_table_page;
  std::vector<uint8_t> m_filler;

 protected:
  [[noreturn]] void Fail(uint32_t code, uint16_t line, const char* text) const {
    Raise(code, line, m_desc.file, text);
  }
  // The member's layout: sets the numbers above; raises 553 "RBA area exceeds device size." for a
  // device too small for it.
  virtual void ComputeLayout() = 0;
  // Program selection of the member's blocks, with SectorSelApply.
  virtual void SelectBlocks() = 0;
  // The socket's physical table blocks; false fails the socket (the member has posted its line).
  virtual bool ChooseTableBlocks(int dut, uint32_t phys[2]) = 0;
  uint32_t TableCount() const { return m_table_logical[1] == NO_BLOCK ? 1 : 2; }
  bool IsTableLogical(uint32_t blk) const { return blk == m_table_logical[0] || blk == m_table_logical[1]; }
  uint32_t MainBytes() const { return m_dev_word_size * m_page_size; }
  uint32_t PageBytes() const { return m_dev_word_size * (m_page_size + m_spare_size); }
  // Pairs the table page holds.
  uint32_t TableCapacity() const;
  // Fails DUT dut with a line (the answer is not used).
  void FailSocket(int dut, const std::string& line);
  void Select(uint32_t first, uint32_t end, bool on);
  void PutField(uint8_t* p, uint32_t v) const;
  // Table byte t of the socket's page (the sector form skips each sector's spare).
  uint8_t& TableByte(uint8_t* page, uint32_t t) const;
};
