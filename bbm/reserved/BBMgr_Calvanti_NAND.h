// "Calvanti NAND": a reserve area at the top of the device holds five table blocks, NFI, BBT0,
// BBT1, BBM0 and BBM1, and the replacements of the data area's bad blocks. With D device blocks,
// I image blocks, M the maximum bad count, B main bytes and S bytes (main and spare) a page:
//
//   logical 0 .. I - M - 6       image data: the block itself, or its replacement when listed bad
//   logical I - M - 5 .. I - M - 1   NFI, BBT0, BBT1, BBM0, BBM1: the 1st .. 5th good block
//                                    counted down from D - 1
//   logical I - M .. (programmed only when I < D)   no block on any socket
//
// Replacements: entry j of a socket's list gets the (j + 1)-th good block from D - M - 5 upward.
//
// BBT map (NFI, BBT0, BBT1): 2 bits a device block, 11 good, 00 bad, in the main areas of
// consecutive pages. On 8-bit devices block b is byte b / 4, bits 2 (b mod 4) and 2 (b mod 4) + 1
// (the 2-bit on-flash table encoding, low pair first); on 16-bit devices the pair 2 (b mod 8) of
// device word b / 8. BBM map (BBM0, BBM1): one 16-bit entry a device block, 0xFFFF, or for a bad
// block of the data area its replacement counted from D - M - 5 (low byte first on 8-bit
// devices, one device word on 16-bit ones); the map has at least ceil(2D / B) pages, and the
// layout's own count (floor(2D / B), one more below 1,024 on pages above 512 words) where larger.
//
// Table pages: the map page in the main area; a 3-byte Hamming code per 512-byte sector at spare
// bytes 40 + 3s (8-bit: code bytes 0, 1, 2; 16-bit: sectors in pairs, A1 A0 C0 A2 C2 C1, and a
// lone last sector written as a pair whose partner's bytes stay 0xFF); page 0 also spare byte 1 =
// 0x00 (left blank where it would make the page read as marked under the scheme's own mark
// descriptor: on 16-bit devices it is the low byte of spare word 0, the mark word) and the block's
// marker in the page's last four bytes. Code and marker bytes that fall
// outside the spare area are not written. The table pages are composed once per scan, apart from
// the maps, so a page handed out stays as it is while another is asked for (NFI, BBT0 and BBT1 share
// one map). Pages beyond a map are blank.
//
// An image of fewer than M + 5 blocks leaves no room for the table blocks and is refused.
//
// The special bad-block mark descriptor (64 codes) is built once from "Special BB Mark Valid",
// "Bad Block Marker Offset" and "Bad Block Mark Masks"; an offset above 62 lies beyond the list
// and is refused.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BadBlockMgr.h"

class BBMgr_Calvanti_NAND : public BadBlockMgr {
 public:
  BBMgr_Calvanti_NAND(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Calvanti_NAND() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  bool HasSpecialBBmark() override;               // slot 20
  uint16_t* GetSpecialBBmark() override;          // slot 21

  virtual void MapTableGenerate();                                                  // slot 43
  virtual uint32_t FindReplacement(uint32_t block, uint32_t index, int dut);        // slot 44
  virtual void UPDATE_BBT(uint32_t block, uint8_t* bbt);                            // slot 45
  virtual uint16_t UPDATE_BBM(uint32_t block, uint8_t* bbm, uint32_t replacement);  // slot 46
  virtual void InsertTableMarker(uint32_t block, uint8_t* page);                    // slot 47

  // The 3-byte code of the 512 bytes at data: 256 16-bit words (word size 1: byte 2k low, 2k + 1
  // high; word size 2: the device word, byte 2k high), k the word index, n the bit in the word;
  // CPe/CPo(m) the parity of the bits whose n has bit m clear/set, LPe/LPo(m) of the words whose
  // k has bit m clear/set. Byte 0 = LPe3..LPe0 CPe3..CPe0, byte 1 = LPo3..LPo0 CPo3..CPo0,
  // byte 2 = LPo7..LPo4 LPe7..LPe4 (bit 7 first).
  static void ECC_Hamming_3BYTE(const uint8_t* data, uint8_t code[3], uint32_t word_size);

  uint32_t BbtPageCount() const { return m_bbt_pages; }
  uint32_t BbmPageCount() const { return m_bbm_pages; }
  uint32_t ReserveBase() const { return m_reserve_base; }

 private:
  enum TABLE_E : uint32_t { TABLE_NFI = 0, TABLE_BBT0, TABLE_BBT1, TABLE_BBM0, TABLE_BBM1, TABLE_COUNT };
  uint32_t FirstTableLogical() const { return m_img_blocks - m_blk_bad_max - 5; }
  uint32_t PoolStart() const { return m_dev_blocks - m_blk_bad_max - 5; }
  void BuildDescriptor();
  // The table pages of every block and socket from the maps.
  void ComposeTablePages();
  // Codes of the page's sectors into its spare area.
  void InsertCodes(uint8_t* page) const;

  std::vector<uint8_t> m_blank_page;
  uint32_t m_bbt_pages = 0;
  uint16_t m_marker_len;
  uint32_t m_reserve_base;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_bbt;
  std::array<std::vector<uint8_t>, MAX_SOCKET_NUM> m_bbm;
  // The table pages handed out, per table block and socket: the map pages with their codes and
  // marker, composed once per scan.
  std::array<std::array<std::vector<uint8_t>, MAX_SOCKET_NUM>, TABLE_COUNT> m_composed;
  uint32_t m_bbm_pages = 0;
  BBMarkDescriptor m_mark;
};
