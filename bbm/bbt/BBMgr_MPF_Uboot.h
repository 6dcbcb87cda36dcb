// "Multiple Partition Uboot" (0xb8): the generic multiple-partition scheme (its partitions,
// selection and per-socket maps) with a one-page Linux-style table per socket in page 0 of the
// last two device blocks: the primary "Bbt0" in dev-1, the mirror "1tbB" in dev-2, not relocated.
//
// Page (GenerateBBTable): main area the two-bit map (0xFF beyond it), spare bytes 0..6 the
// signature, 0x01, 0xFF, 0xFF; on a 16-bit device swapped in byte pairs. InsertECCInPage then
// codes each 512-byte sub-page s with the NFC Reed-Solomon code: the 512 main bytes of the
// sub-page followed by spare bytes 16 s .. 16 s + 6 form the coded sector, and its 9 parity bytes
// go to spare bytes 16 s + 7 .. 16 s + 15 (the controller's sector layout with main and spare
// apart). The other pages of the table blocks get no data. On large pages the signature fills
// spare byte 0, the factory mark's place: jobs set "Check BB Marker In DataFile" to 0, or the
// algorithm refuses the table pages as marked bad.
//
// Refused with 553: a map of all device blocks that does not fit the main area ("Bad block manager
// does not support creating tables larger than 1 page."), fewer than 16 spare bytes per sub-page,
// partition data that reaches the table blocks (Start + Length above dev-2). A socket whose dev-1
// or dev-2 is bad fails with "Device failed due to bad block in table area: skt:%d blkNum:%d"
// (READ, its bit, 0, 1). Bad blocks in the range of a partition whose End reaches dev-2 can still
// push its data onto the table blocks: the placement check counts dev-1 and dev-2 as taken, and
// such a socket fails once with the shortage line, "Not enough blocks in partition %d on DUT%d \n"
// (READ, its bit, 0, 1), as the table would be written over that data.
//
// Bad blocks at power-up ("bad block detection" on) come from page checks: page 0 of every block,
// the spare words of the base's mark descriptor where it reports one (spare words 0 and 5, a block
// bad when both are marked), else spare word 0, compared with all ones. On the two table blocks
// the signature after the first word is compared too: a page that carries its copy's signature
// is the table this scheme wrote, not a factory mark, and the block stays good.
#pragma once

#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
 public:
  BBMgr_MPF_Uboot(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MPF_Uboot() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;  // slot 1
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                                               // slot 7
  bool BadBlocksReadNotify() override;                                                         // slot 12
  int BB_QueryStyle() override;                                                                // slot 28
  int BB_InitialHandleBBMark() override;                                                       // slot 29
  int BB_MarkQueryPage(int j, int blk, int& page, uint16_t* expect, uint16_t* mask) override;  // slot 30
  uint16_t BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result) override;                // slot 31
  int BB_MarkGetNumPages(int blk) override;                                                    // slot 32
  bool BB_GetBadBlockInfo(uint8_t* map) override;                                              // slot 36

  // The table page of DUT d for a copy (0 primary, 1 mirror).
  uint8_t* GenerateBBTable(int d, uint32_t copy);
  void InsertECCInPage(uint8_t* page_p) const;

  uint8_t* m_page_p[4] = {};
  uint8_t* m_map_p = nullptr;
  bool m_table_ok[4] = {};
  bool m_scanned = false;

 protected:
  bool TableBlock(int dut, uint32_t block) const override;  // dev-1 and dev-2

 private:
  // The spare words the page check compares.
  uint32_t MarkWords(uint32_t out[2]) const;
  // On a table block: the spare words (page word indices) and values that show the copy's
  // signature behind its first word.
  uint32_t SignatureWords(uint32_t blk, uint32_t index[3], uint16_t value[3]) const;
};
