// "TI X-Loader and FFX3.0" (id 0x8D): two loader image partitions below a FlashFX 3.0 area.
// Image 1 (logical "TI Parition: 1st Image Start Block" .. + "TI Partition: 1st Image Code Size
// (blocks)" - 1, defaults 0 and 52) lands on the good blocks from block 0 up, image 2 ("TI
// Partition: 2nd Image Start Block", default 53, "... 2nd Image Code Size (blocks)", default 56)
// on the good blocks from its start up; the gaps behind them are padding, taken out of the
// selection, and translate to "no block". From "TI Partition: FS Image Start Block" (default 165)
// on, the device is a FlashFX area laid out as by "Datalight FlashFX Pro 3.0": the same reserve
// (R = N x 24 / 1024 at the top), copies and replacement order (the map copies on the highest two
// adjacent good reserve blocks, replacements counted down from the top), with the map describing
// only the bad blocks from the FS start on. Map page fields: blocks = A - (A x 3) / 128 with
// A = N - FS start; erase-block field = main words x pages per block (16 bits) with odd parity in
// bit 15; page size and reserve count as 3.0. No special bad-block mark.
//
// Padding: a socket with more bad blocks in [0, start 2) than padding 1 (start 2 - start 1 -
// size 1), or in [start 2, FS start) than padding 2 (FS start - start 2 - size 2), is failed
// ("There are too many bad blocks in Image %d ..."): each image then still fits below the next
// one. Partitions that overlap (start 1 + size 1 > start 2, start 2 + size 2 > FS start), are out
// of order, or an FS start at or beyond the device raise 553 "Image 1 followed by 2 then File
// System".
#pragma once

#include "bbm/fs/BBMgr_Datalight_v3.h"

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3 {
 public:
  using BBMgrDatalight_v3::BBMgrDatalight_v3;
  ~BBMgr_TI_XL_FFX3() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  bool BadBlocksReadNotify() override;
  bool HasSpecialBBmark() override { return false; }
  void MapBlocks();

  uint32_t m_start1 = 0, m_size1 = 52, m_start2 = 53, m_size2 = 56, m_fs_start = 165;
  uint32_t m_pad1 = 0, m_pad2 = 0;
  FsDutBuffers m_map_p;  // per DUT: N logical-to-physical entries (32-bit)

 protected:
  const char* FileName() const override;
  FlashFxBmpPage::Fields PageFields() const override;
  uint32_t* Table(int dut) const { return reinterpret_cast<uint32_t*>(m_map_p[dut]); }
};
