// "XSR with ADI solution" (0xac): the six-control-block layout behind a boot-loader area of 8
// blocks. User blocks start at block 0 and number image blocks - RBA blocks; there is no UBA start.
// Logical blocks 0 .. 7 are placed by the skip walk inside the boot area (each bad block passed
// shifts the block up by one); the boot loader's own blocks ("BootCode SizeBlock", 0 .. 7) are
// programmed, the padding blocks after them are deselected for programming, as is everything
// after the control blocks. A socket with more bad blocks in the boot area than padding blocks
// (8 - "BootCode SizeBlock") fails; the message's "need:%d" shows the number of bad blocks in the
// boot area, the padding blocks the boot loader needs on that device.
// The control blocks lie in the RBA whether or not it ends at the last device block: the top
// pointer starts at the RBA's last block.
// Partition page: version 0x00010000, entry count = the partitions read. Large-page code: GetECC,
// the line/column code computed on 32-bit words, in spare bytes 8..10 of every control page and of
// every quarter of a composed page.
#pragma once

#include "bbm/reserved/BBMgr_XsrReservedArea.h"

class BBMgr_ADI_XSR : public BBMgr_XsrReservedArea {
 public:
  static constexpr uint32_t kBootAreaBlocks = 8;

  BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
  static const XSR_DESC kDesc;

  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  bool BadBlocksReadNotify() override;                                  // slot 12

  // The 3-byte code of a 512-byte sector, in the byte form (word_size 1) or the 16-bit word form.
  static void GetECC(const uint8_t* data, uint8_t* out, uint32_t word_size);
  void GetECC(const uint8_t* data, uint8_t* out) const { GetECC(data, out, m_dev_word_size); }

  uint32_t m_dwBootLoaderBlks = 0;

 protected:
  void ReadAreaSettings() override;
  void CheckAreas() override;
  void SelectControlBlocks() override;
  void LargePageCode(const uint8_t* page, uint8_t* spare) const override;
  void QuarterCode(const uint8_t* quarter, uint8_t out[3]) const override;

 private:
  uint32_t m_rba_size_first = 0;
};
