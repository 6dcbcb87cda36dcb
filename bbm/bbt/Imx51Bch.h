// The BCH codes that the i.MX51 schemes write over their boot-structure, bad-block and table
// pages: a binary code whose generator is given as a text of '0'/'1' characters (character i the
// coefficient of x^i, degree D).
//
// Encoding: the data as 16-bit little-endian words, each fed from bit 15 down to bit 0 and
// complemented, through a D-bit division register; the remainder complemented, shifted left by F
// fill bits whose value is 1, gives E (8 x code bytes bits), stored as 16-bit words from the most
// significant down, each word low byte first. Erased data (all 0xFF) gives an all-0xFF code.
//
//   ECC_Skip_MX51_14BYTE    524 data bytes, D = 104, F = 8, 14 code bytes
//   ECC_Skip_iMX51_8BYTE    520 data bytes, D = 52, F = 12, 8 code bytes
#pragma once

#include <cstdint>

namespace imx51_bch {

inline constexpr uint32_t kMx51DataBytes = 524;
inline constexpr uint32_t kMx51CodeBytes = 14;
inline constexpr uint32_t k2KDataBytes = 520;
inline constexpr uint32_t k2KCodeBytes = 8;

// The 14-byte code of the 524 bytes at data_p, to ecc_p.
void ECC_Skip_MX51_14BYTE(const uint8_t* data_p, uint8_t* ecc_p);
// The 8-byte code of the 520 bytes at data_p, to ecc_p.
void ECC_Skip_iMX51_8BYTE(const uint8_t* data_p, uint8_t* ecc_p);

}  // namespace imx51_bch
