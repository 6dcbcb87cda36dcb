// "HVL NAND Training" (0x94): a whole-device image whose last two good blocks carry the training
// tables. The last "Bad Block Table Size" + 2 blocks form the reserved block area (RBA); every bad
// user block is replaced, per DUT, by the next good RBA block counted up from the RBA start, and a
// bad RBA block keeps its own number. The table blocks are the device's last good block and the
// next good block below it (logical blocks D - 1 and D - 2); logical RBA blocks below them translate
// to themselves (they are deselected and carry no data).
//
// Table pages (per DUT, in both table blocks, over the image's own pages): page 0 main bytes 12-13
// the next free RBA block (LE16); page 3 the bit-mask table (bit b % 8 of byte b / 8 = block b, 1 =
// good, 0 = a bad block below the RBA); pages 4 .. 4 + n - 1 the bad-block table (the bad blocks
// below the RBA as LE16, the rest 0xFF), main area / 2 bytes a page. On pages of more than 512
// words the composed pages get UpdateECCLargeBlk: for each 256-byte chunk c of main bytes 0-2047
// the line/column parities A (bit t = XOR of the bits whose index 8p + j has bit t set) and B (bit t
// clear) at spare 16 (c / 2) + 8 + 4 (c % 2) as A lo, A hi, B lo, B hi. A 16-bit device's page is
// composed pair-exchanged (the tables and codes in its byte order).
//
// Checks (553): the framework's texts of the family, and, before anything is allocated or
// selected: a bit-mask table under ceil(RBA start / 8) bytes ("Bit Mask Table Size is too small
// for the device") or over the main area ("Bit Mask Table Size exceeds the page"), bad-block table
// pages beyond the block ("Bad Block Table pages exceed the block"), a page of more than 512 words
// with under 2,048 main or 64 spare bytes ("Page too small for the spare ECC"). A DUT whose
// replacements would reach its lower table block, or with more bad user blocks than the table's
// m_usBBTSize / 2 entries, fails with "Bad block Table overflow : %d bad blocks on DUT%d \n". The
// table blocks' pages come from the image: an image smaller than the device raises 40 when they
// are fetched. PageDataGet refuses a page at or beyond the block's last (40).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_HVL : public BadBlockMgr {
 public:
  BBMgr_MTK_HVL(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MTK_HVL() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                             // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;    // slot 2
  uint32_t NumBlocksProgGet() override;                                   // slot 3
  uint32_t NumBlocksReadGet() override;                                   // slot 4
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override;  // slot 5
  uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override;  // slot 6
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  void NewImageDataNotify() override {}           // slot 13
  virtual int CalculateReplacementBlks();         // slot 43

  // The spare code of a composed page (main bytes 0-2047 into spare bytes 8 .. 63).
  void UpdateECCLargeBlk(uint8_t* page, uint8_t* spare) const;
  // One parity bit of a 256-byte chunk for the index bit `mask` (1 << t): over the bits whose index
  // has it set (ecc1) or clear (ecc2).
  static int calculate_ecc1(const uint8_t* chunk, uint32_t mask);
  static int calculate_ecc2(const uint8_t* chunk, uint32_t mask);
  void UpdateECC() {}
  static uint32_t SwapEndian(uint32_t v);
  static uint16_t SwapWord(uint16_t v);
  static void SwapEndianBuff(uint8_t* buf, uint32_t n);

  // ---- State ----
  uint8_t m_width;
  uint32_t m_rba_start = 0;
  uint32_t m_rba_blocks = 0;
  uint32_t m_user_start = 0;
  uint32_t m_usBitMaskSize = 0;
  uint32_t m_usBBTSize = 0;
  uint32_t m_page_bytes = 0;
  uint32_t m_next_reserve[MAX_SOCKET_NUM] = {};
  uint32_t m_user_blocks = 0;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_bbt;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_bitmask;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_page_buf;
  uint32_t m_table_blk[MAX_SOCKET_NUM][2] = {};
  const char* m_spec_bbt_size = "Bad Block Table Size";
  const char* m_spec_bitmask_size = "Bit Mask Table Size";

 private:
  [[noreturn]] void Fail(uint32_t code, uint16_t line, const char* text) const;
  uint32_t MainBytes() const { return m_dev_word_size * m_page_size; }
  // Bad-block table bytes per page and its page count.
  uint32_t TableBytesPerPage() const { return MainBytes() / 2; }
  uint32_t TablePages() const;
};
