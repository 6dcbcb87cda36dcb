// "Mixed style Multiple Partition" (0x9c): up to 16 partitions ("QMP Partition %d Start", "... End",
// "... Length", "... Style", "... Attribute", "... maxBB", %d = 1..16, all optional), each with a
// style of its own:
//   0 None: in place, a bad block's pages left unprogrammed;
//   1 skip bb: skipped from Start on;
//   2 BB map skip: Length map blocks taken from End downwards past the bad blocks (Skip_Rev);
//   3 BB map none: Length map blocks in place from Start.
// Map blocks receive, per socket, that socket's bad blocks as a two-bit table (11 good, 00 bad,
// least significant pair first) in sectors of 512 main + 16 spare bytes: sector 1's spare byte 0
// 0x01; sector 0's spare bytes 2-5 "Bbt0" in the copy of the device's last block, "1tbB" in the
// others; spare bytes 6-15 the Reed-Solomon parity of the 512 main bytes over GF(2^10) (x^10 +
// x^3 + 1, roots alpha^1..alpha^8, P0 first as an 80-bit little-endian number); every other byte
// is the image's. Page p describes the blocks from p * main bytes * 4 on, sector s 2,048 of them.
// At power-up the first map partition's pages are read back; a sector with a wrong signature or
// parity is ignored, and once every active socket has an accepted copy of every page the map
// replaces the bad-block scan.
//
// - A read table counts every pair other than 11 as bad: a flipped bit can only add a bad block.
// - BBMDisturbBlankCheck (true when a style 0 or 3 partition is used) is worked out at every
//   Initialize, so that a new configuration on the same object answers for itself.
// - A block in no partition is deselected and translates to no block on every socket (a read job
//   reads every block below NumBlocksReadGet, whatever the selection: an error there would end
//   it); should its page still be asked for, it is the image's page as it stands.
// - While programming or verifying, logical block 0 and the map block change places (the map block
//   is written first). The other block's image page comes through ImageBufGet; a short answer
//   raises 552 "ImageBufGet failed".
// - Placement (after the bad-block counts): on each socket every data block of a style 0 or 1
//   partition must land inside the device on a block of its own, not a listed bad block (style 1)
//   and not one of that socket's map blocks; a socket that breaks this fails once (operation 7)
//   with the too-many line of that partition.
// - FindPartition: a style-2 partition holds the blocks End - Length + 1 .. End of its range; any
//   other style the image blocks DataStart .. DataStart + Length - 1, matched on the image blocks
//   alone (behind a no-padding partition they start below the partition's Start).
// - 16-bit devices: the tables are built with the page swapped in byte pairs (the warning line
//   says the format is unproven there).
#pragma once

#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kUnused = 0xFFFFFFFF;
  static constexpr uint32_t kSector = 528;
  static constexpr uint32_t kBlocksPerSector = 2048;

  BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MixedStyleMPF() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override;
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;
  bool BadBlocksReadNotify() override;
  bool BBMDisturbBlankCheck() override;
  int BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& blk, int& page) override;
  int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;
  int BB_TableGetNumPages() override;
  bool BB_GetBadBlockInfo(uint8_t* map) override;
  virtual void Skip_Rev(uint32_t block, uint32_t phys[4], uint32_t end);

  uint32_t FindPartition(uint32_t block) const;
  bool IsPartitionUsed(uint32_t k) const;
  // The 10 parity bytes of 512 main bytes.
  static void CalculateParity(const uint8_t* main_p, uint8_t* parity_p);

  uint32_t m_start[kPartitions] = {};
  uint32_t m_end[kPartitions] = {};
  uint32_t m_length[kPartitions] = {};
  uint32_t m_data_start[kPartitions] = {};
  uint32_t m_style[kPartitions] = {};
  uint32_t m_maxbb[kPartitions] = {};
  bool m_no_padding[kPartitions] = {};
  uint32_t m_map_block = kUnused;
  uint8_t* m_dut_buf_p[4] = {};
  uint8_t* m_page_buf_p = nullptr;
  uint8_t* m_BadBlockInfo_p = nullptr;
  uint32_t m_BBTablepagesPerBlock = 0;
  uint32_t m_BBTablepages = 0;
  int m_accepted_page[4] = {-1, -1, -1, -1};
  bool m_disturb = false;
  uint16_t m_bbmarkmask = 0xFF00;

 private:
  static bool IsMapStyle(uint32_t s) { return s == 2 || s == 3; }
  bool ExchangeActive() const;
  uint32_t RevWalk(int dut, uint32_t block, uint32_t end) const;
  uint32_t SkipDevice(uint32_t k, uint32_t e, int dut) const;
  void BuildMapPage(int dut, uint32_t e, uint32_t page);
};
