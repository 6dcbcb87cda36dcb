// "Drumelle Bad Block Management" (id 0x76): a handset image in three fixed areas of a 2,048-block
// device, each skip-mapped from its own start, and a file-system system block in block 0,
// pages 0..7, that records the file system's constant parameters and, per area, the bad blocks
// met while mapping it.
//
// Areas (logical = physical start): area 0 from block 0 ("Drumelle_Skip: Boot and DMSS Size (in
// blocks)", at most 384), area 1 from 384 ("Drumelle_Skip: Data 1 Size (in blocks)", at most
// 640), area 2 from 1024 ("Drumelle_Skip: Data 2 Size (in blocks)", at most 1023). The three
// sizes are required settings (553 "Missing parameter: %s"): a size taken silently would
// deselect an area. Each area's tail beyond its size is not programmed. Area 0 and 1 blocks must
// land below the next area's start; a socket whose bad blocks push them further fails ("Device
// Block in block map exceeds device FS start.") and the others go on. Area 2 maps up to
// NumBlocksProgGet. The unused (padding) slots of areas 0 and 1 have no block on any socket: a
// read passes over them, and a padding slot selected for programming raises 553 "A bad block
// (unused) padding sector is being translated." (its data would have no place).
//
// The layout needs 2,048 blocks of at least 8 pages of 2,048 + 64 bytes and a bad-block maximum
// that fits the 507 entries of a record; anything else is refused at Initialize (553 "Drumelle
// needs 2048 blocks of 8 or more pages of 2048 + 64 bytes." / "Drumelle bad block record holds
// at most 507 blocks.").
//
// System block content (16,384 bytes, 0xFF where nothing is written; numbers little-endian):
// "OKNFS_SYS_FAT_100S" with its NUL at 0 and at 15872, the constant words at 512..867 (3, 13, 11,
// 65537, 16, 6128; 65537, 6144, 10240; 65537, 16384, 16384), and the bad-block records of areas
// 0, 1, 2 at 2560, 4608, 6656: "OKNFS1S0", the count, the entries (block << 4), "OKNFS1S0" at
// 2040. Page p of the content becomes a 2,112-byte page of four 528-byte sectors: sector k holds
// content bytes 512k .. 512k + 511 and 8 bytes 0xFF; in pages 0 and 1 the content bytes
// 2000..2003 move to sector 0 bytes 512..515 and their place (page bytes 2048..2051, the
// bad-block mark) becomes 0xFF. Each sector's bytes 0..519 are then written with every aligned
// group of four reversed, followed by 8 parity bytes: the Reed-Solomon code over GF(2^10)
// (x^10 + x^3 + 1, roots alpha^0 .. alpha^5) of the 520 written bytes, each byte b the symbol
// whose bits 9..2 are b's bits 0..7; the parity as four zero bits and R0 (x^5) .. R5 (x^0), each
// least significant bit first, most significant byte first. On a 16-bit device the pages go into
// the device in this byte order, as every other page.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/fs/FsDutBuffers.h"

class BBMgr_DrumelleK5_Skip : public BadBlockMgr {
 public:
  static constexpr uint32_t kData1Start = 384;
  static constexpr uint32_t kData2Start = 1024;
  static constexpr uint32_t kFsEnd = 2047;
  static constexpr uint32_t kParamBytes = 0x4000;
  static constexpr uint32_t kImageBytes = 0x4200;
  static constexpr uint32_t kPages = 8;
  static constexpr uint32_t kPageBytes = 2112;
  static constexpr uint32_t kMaxEntries = 507;

  template <typename... A>
  explicit BBMgr_DrumelleK5_Skip(A... a) : BadBlockMgr(a...) {}
  ~BBMgr_DrumelleK5_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool BadBlocksReadNotify() override;            // slot 12

  // The 8 parity bytes of the 520 written bytes of a sector.
  static void ecc_gen_ecc(const uint8_t* bytes520, uint8_t parity[8]);
  // The 10-bit symbol of a written byte.
  static uint16_t adjust_bit(uint8_t b);
  static uint32_t getLogicalPartion(uint32_t phys);

  static const char* const m_nand_nfs_id;
  static const char* const m_OKNFS_SYS_VER;

  uint32_t m_boot_size = 0, m_data1_size = 0, m_data2_size = 0;
  uint32_t* m_map_p[MAX_SOCKET_NUM] = {};
  FsDutBuffers m_param_p;  // content of each DUT's system block
  FsDutBuffers m_image_p;  // the eight pages as written

 private:
  bool BMPBufferGenerate();
  void fill_k5_system_parameters(uint8_t* content);
  // False when an area 0 or 1 block lands at or past the next area.
  bool MapBlocks(int d, uint8_t* content);
  void add_bad_block(uint8_t* content, uint32_t part, uint32_t block);
  void gen_nand_system_block_image(const uint8_t* content, uint8_t* image);
};
