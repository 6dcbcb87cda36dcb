// The constant device records compiled into the module: parameters, pins, sectors and the NAND
// geometry. The algorithm reads them through the pointers it keeps.
#pragma once

#include <cstdint>

struct DEVPARMS {
  uint32_t reserved0;      // not read by the algorithm
  uint32_t dev_num;        // device number in the host's numbering
  uint16_t reserved8;      // not read
  uint16_t id1;            // first identification word
  uint16_t id2;            // second identification word (the single die's ID without a die table)
  uint8_t data_width;      // bits per device word: 8 or 16
  uint8_t reserved15;      // not read
  uint32_t size_words;     // device size in words, spare included; not read
  uint32_t sector_cnt;     // number of sectors (blocks)
  uint16_t reserved24;     // not read
  uint16_t supply1;        // level for host supply 1
  uint16_t supply2;        // level for host supply 2
  uint16_t supply3;        // level for host supply 3
  uint32_t reserved32;     // not read
  uint32_t erase_timeout;  // erase busy-wait limit
  uint32_t prog_timeout;   // program busy-wait limit
  uint32_t reserved44;     // not read
  uint32_t mark_pos;       // bit 15 set: bad-block mark offset is bits 0..14
  uint32_t flags_a;
  uint32_t flags_b;
  uint32_t flags_c;
  uint32_t reserved64[5];  // not read
};

// 130 pairs of words, kept and handed back to the host without being interpreted.
struct DEVPINS {
  uint32_t pair[130][2];
};

// First and last sector as word address ranges.
struct DEVSECTORS {
  uint32_t first_beg;
  uint32_t first_end;
  uint32_t last_beg;
  uint32_t last_end;
};

// 64-bit device descriptions: the module carries none; the pointers stay null.
struct DEVSECTORGROUPS;
struct DEVPARMS_64;

// NAND geometry and limits of the device.
struct StdNandParamsPins {
  uint32_t dev_blocks;
  uint32_t img_blocks;     // blocks the image may span
  uint32_t pages_per_blk;
  uint32_t blk_bad_max;
  uint32_t main_words;     // per page
  uint32_t spare_words;    // per page
  uint32_t ale_style;      // address-cycle style: 0 -> 3 bytes; 1, 2, 4 -> 4; 3, 5, 6, 7 -> 5
  uint32_t read_timeout;
  uint32_t reset_timeout;
  uint32_t pin_we;
  uint32_t pin_oe;
  uint32_t pin_ale;
  uint32_t pin_cle;
  uint32_t pin_ce;
  uint32_t pin_se;
  const char* bb_type_sf_name;  // setting that selects the scheme; null = "Bad block handling type"
  uint32_t sector_base;         // added to sector numbers in host selection queries
  uint8_t reserved68;
  uint8_t fpga_wait_states;
};

// The older record: the first nine words of StdNandParamsPins, without pins.
struct StdNandParams {
  uint32_t dev_blocks;
  uint32_t img_blocks;
  uint32_t pages_per_blk;
  uint32_t blk_bad_max;
  uint32_t main_words;
  uint32_t spare_words;
  uint32_t ale_style;
  uint32_t read_timeout;
  uint32_t reset_timeout;
};

// Die table entry (32 bytes on the controller): the die's second ID word, its CE pin, its first
// and last block.
struct NandDieInfo {
  uint32_t id2;
  uint32_t ce_pin;
  uint32_t first_block;
  uint32_t last_block;
  uint8_t unused[16];
};

// OTP areas of a device: the area count, then one entry per area {sector, three words}.
struct NAND_OTP_Area {
  uint32_t sector;
  uint32_t word[3];
};
struct NAND_OTP_Info {
  static constexpr uint32_t kMaxAreas = 8;
  uint32_t area_count;
  NAND_OTP_Area area[kMaxAreas];
};
