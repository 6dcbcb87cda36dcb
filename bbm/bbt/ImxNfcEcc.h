// The spare-area codes of the i.MX NAND controller that the table schemes compute for the pages
// they generate.
//
// Reed-Solomon sector parity (4-symbol-correcting mode): the 9 bytes at 519..527 of each
// 528-byte sector (512 data bytes, 16 spare bytes). The 520 bytes from the sector's start, byte
// 519 taken as 0xFF, are complemented and read as a little-endian bit stream of 462 nine-bit
// symbols (the last one ends in bit 5 of byte 519); the parity of the code over GF(2^9), x^9 +
// x^4 + 1, roots alpha^1..alpha^8, is packed R7 first as a little-endian bit stream and
// complemented. The NFC_IMX35 and NFC_IMX25 table schemes use the same encoder.
//
// Hamming spare code: 24 check bits over the first 512 bytes of the page (make_ecc_512byte) and
// 10 over three spare bytes (make_ecc_3byte), every check bit the complement of its plain XOR
// parity. Main code: bits 2k-2, 2k-1 = the line parities of the bytes whose index has bit k = 0,
// = 1 (k = 1..8), bits 16..21 the column parities CP0..CP5 (bits 0,2,4,6 / 1,3,5,7 / 0,1,4,5 /
// 2,3,6,7 / 0..3 / 4..7 of every byte), bits 22, 23 the line pair of index bit 0. Spare code:
// bits 0, 1 the pair of index bit 1, bits 2..7 CP0..CP5, bits 8, 9 the pair of index bit 0.
//
// MECC code (ComputeECC_V1): 4 bytes over 512 bytes, two complemented 12-bit words stored high
// byte first: word 0 bits 0..8 the row parities of the bytes whose index has bit k = 0 (k =
// 0..8), bits 9..11 the column parities under 0x55, 0x33, 0x0F; word 1 the same with index bit
// k = 1 and the masks 0xAA, 0xCC, 0xF0. All-0xFF data gives 0F FF 0F FF.
#pragma once

#include <cstdint>

namespace imx_nfc {

inline constexpr uint32_t kSectorBytes = 528;
inline constexpr uint32_t kParityAt = 519;  // first parity byte inside a sector
inline constexpr uint32_t kParityBytes = 9;

// The 9 parity bytes of the sector at page_p + offset (its byte 519 read as 0xFF), into out_p.
void ComputeNFC_ECC_IMX35(const uint8_t* page_p, uint32_t offset, uint8_t* out_p);

// The Hamming codes: bits 0..23 and bits 0..9.
uint32_t make_ecc_512byte(const uint8_t* data_p);
uint32_t make_ecc_3byte(const uint8_t* data_p);
// Places both codes at s_p[6..10] (s_p = the signature's first byte), as the controller reads them.
void PlaceHammingCodes(uint8_t* s_p, uint32_t main_code, uint32_t spare_code);

// The 4 MECC bytes of 512 bytes.
void ComputeECC_V1(const uint8_t* data_p, uint8_t* out_p);

}  // namespace imx_nfc
