// The host's description of the image window of one Program, Verify or Read call.
#pragma once

#include <cstdint>

struct ImagePageInfo {
  const uint8_t* beg_data_p = nullptr;  // first byte of the window
  const uint8_t* end_data_p = nullptr;  // last valid byte of the window
  uint32_t img_offset = 0;              // low word of the image byte offset beg_data_p stands for
  uint32_t beg_sector = 0;              // first sector (block) of the window
  uint32_t num_sectors = 0;             // sectors (blocks) in the window
  uint8_t flag_a = 0;                   // three byte flags and two half-word flags, not read
  uint8_t flag_b = 0;
  uint8_t flag_c = 0;
  uint16_t flag_d = 0;
  uint16_t flag_e = 0;
  uint32_t img_offset_hi = 0;  // high word of the image byte offset
  uint32_t page_mode = 0;      // 4 selects the Hyper-Stream path where supported; pseudo windows use 1
  uint32_t unused = 0;
  uint64_t img_offset64 = 0;  // full image byte offset
};
