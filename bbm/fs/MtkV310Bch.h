// The 4-bit BCH code of the MTK V310 controller's 528-byte units (512 main bytes followed by their
// 16 spare bytes): a binary BCH code over GF(2^13) (x^13 + x^4 + x^3 + x + 1) correcting 4 bits,
// generator 0x14523043AB86AB (degree 52). Bytes 0..519 enter least significant bit first, bit 0
// of byte 0 the highest coefficient; the 52 parity bits go from x^51 down into bytes 520.. from
// bit 0 up, so that bits 0..3 of byte 526 hold x^3..x^0. The high four bits of byte 526 and byte
// 527 are left as they are; bytes 0..519 are never changed.
#pragma once

#include <cstdint>

namespace mtk_v310 {

inline constexpr uint32_t kUnitBytes = 528;

// Computes the parity of one unit in place.
void make_ecc_512_4bit_v31(uint8_t* unit);

}  // namespace mtk_v310
