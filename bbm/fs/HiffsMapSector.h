// The HiFFS map sector: the 512-byte record in which the HiFFS file system finds its bad-block
// map, written into page 0 of each map block (all numbers little-endian):
//   0    magic 0E C7 B3 5D
//   4    sequence number
//   8    page index: the sector's place among the map sectors of one copy
//   12   120 entries; entry k describes reserve block (first reserve block + page index x 120 + k):
//        0x00FFFFFF free, 0x00FFFFF9 bad, 0x00FFFFFC map block, else the data block it replaces;
//        entries past the last reserve block 0xFFFFFFFF
//   492  16 zero bytes
//   508  checksum: the sum modulo 2^32 of the 127 words at 0..507
#pragma once

#include <cstdint>

namespace hiffs {

inline constexpr uint32_t kSectorBytes = 512;
inline constexpr uint32_t kEntriesPerSector = 120;
inline constexpr uint32_t kFree = 0x00FFFFFF;
inline constexpr uint32_t kBad = 0x00FFFFF9;
inline constexpr uint32_t kMapBlock = 0x00FFFFFC;
inline constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Writes the sector of `page_index` into out[512]: entries page_index x 120 .. + 119 of the
// `count` entries at `entries`.
void WriteMapSector(uint8_t* out, uint32_t sequence, uint32_t page_index, const uint32_t* entries,
                    uint32_t count);

// The checksum of the first `bytes` bytes (a multiple of 4) read as little-endian words.
uint32_t Checksum(const uint8_t* p, uint32_t bytes);

}  // namespace hiffs
