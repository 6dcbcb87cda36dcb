// The BCH code that the partition-table writers put into the spare area of the pages they build:
// GF(2^13) with the field polynomial x^13 + x^4 + x^3 + x + 1, t = 8, generator degree 104
// (0x115F914E07B0C138741C5C4FB23), 13 parity bytes. The two writers feed and pack it in two bit
// orders; both are parameter sets of the BCH engine (ecc/Bch).
#pragma once

#include <cstdint>

// Table pages: the message is the 512 bytes at sector_p with the two bytes of every pair
// exchanged, then spare_p[2], spare_p[1], spare_p[0] (the first three bytes of the sector's
// 16-byte spare chunk, in reverse order), each byte least significant bit first. Parity byte i
// holds the coefficients of x^(8i) .. x^(8i+7), x^(8i) in bit 0. parity_p may be spare_p + 3,
// where the writer stores it: the three message bytes are read first.
void Ecc_13B_BCH(const uint8_t* sector_p, const uint8_t* spare_p, uint8_t* parity_p);

// Partition head: length bytes in order, bit 7 of each byte first; parity byte i holds the
// coefficients of x^(D-1-8i) .. x^(D-8-8i), the highest in bit 7. Generators of the same field
// for t = 8 (D = 104), t = 12 (D = 156) and t = 4 (D = 52, taken for any other t). Returns -1
// and writes nothing unless length * 8 = parity_bytes * 8 + 4096 - 13t; else writes parity_bytes
// bytes (bits beyond the remainder are 0; fewer bytes than the remainder needs keep its highest
// coefficients) and returns 0. The writer calls it with 512, 13 and 8.
int bch_ecc(const uint8_t* data, int length, uint8_t* parity, int parity_bytes, int t);
