// "V8200 Multiple Partition style" (0x75): sixteen partitions from "SMP Partition %d Start", "...
// End", "... Length" (%d = 1..16, mandatory), each skip-mapped inside its own range ("Not enough
// blocks in partition %d on SKT %d \n"), and in the last good block of each socket a two-page
// bad-block table: page 0 a fixed signature page (common), page 1 one 16-bit entry per block.
//
// - Page stream (2,112 bytes): four chunks of 512 data bytes each followed by its 7 parity bytes
//   (chunk k at 519k), then 29 tail bytes (2076-2104) and their 7 parity bytes (2105-2111).
//   Signature page: 0xFF, byte 3 = 0x00, bytes 28-31 BB BB AC AC, and the fixed parity bytes
//   9E 4B 78 80 5E 19 A0 (chunk 0), D7 EC 33 C6 69 53 80 (chunks 1-3), 13 42 A4 88 A1 01 D0
//   (tail). Table page: 0xFF, tail bytes 8-11 (2084-2087) BB BB AC AC; block c's entry at
//   519(c / 256) + 2(c % 256), FF FF for a good block, FF 3F for a bad one; the parity of each
//   chunk and of the tail computed (CalculateECC).
// - CalculateECC: binary BCH over GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 4: the 52-bit
//   remainder of the data bits (each byte most significant bit first) times x^52, x^51 first,
//   left-aligned in 7 bytes with four zero bits after. This is the code that gives the fixed
//   parity bytes of the signature page above.
// - 16-bit devices get both pages with the bytes of every pair exchanged; the signature page is
//   swapped once, when it is built.
// - Selection: the table is checked (used partitions first, ascending, not overlapping: "Partition
//   %d is used after an unused partition." and the other 553 texts of the partition layer), the
//   gaps between partitions' data and everything after the last partition's data deselected, the
//   last block selected.
// - Power-up: a socket with four consecutive bad block numbers fails with "There are 4 bad blocks
//   straight on SKT %d \n". The table block is the highest good block among the last four; a
//   socket without one fails once with "There is no block for the bad block table on SKT %d. \n"
//   (and gets no table). Data that would land on the socket's table block fails it once with the
//   shortage line.
// - Geometry: pages of 2,048 + 64 bytes and at most 1,024 blocks (the table's entries), else 553
//   "Not supported NAND GEOMETRY ". The bad-block mark descriptor is the common one (spare byte
//   or word 0, "Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks").
// - Debug prints: construction and destruction, Initialize and the pages it builds, the power-up
//   notification, the mapping and each table's parity, and each of the two table pages handed
//   out.
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_V8200_MPF_BBT : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kPageBytes = 2112;
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kMaxBlocks = 1024;
  static constexpr uint32_t kChunk = 519;  // 512 data + 7 parity
  static constexpr uint32_t kTail = 2076;
  static constexpr uint32_t kTailBytes = 29;

  BBMgr_V8200_MPF_BBT(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_V8200_MPF_BBT() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12
  bool HasSpecialBBmark() override;               // slot 20
  uint16_t* GetSpecialBBmark() override;          // slot 21

  // The 7 parity bytes of n data bytes.
  static void CalculateECC(uint8_t* parity_p, const uint8_t* data_p, uint32_t n);
  // Parity of the four chunks and the tail of a page stream.
  static void MakeSpare(uint8_t* page_p);

  BBMgr_PartitionMap m_map;
  std::vector<uint8_t> m_signature;  // common page 0, in device byte order
  std::vector<uint8_t> m_table[4];   // page 1 per socket
  uint32_t m_table_phys[4] = {NO_BLOCK, NO_BLOCK, NO_BLOCK, NO_BLOCK};
  BBMarkDescriptor m_mark;

 private:
  void PresetTable(uint32_t d);
  void SwapPairs(std::vector<uint8_t>& page) const;
};
