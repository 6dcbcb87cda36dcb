// A bit-serial model of the SmartMedia Hamming code of 256 bytes, written from the code's
// definition, for the tests of "Skip ECC BL".
#pragma once

#include <array>
#include <cstdint>

namespace partition_test {

// The SmartMedia code of 256 bytes, bit by bit: every set bit (byte p, bit j) flips LP(2k + bit k
// of p) for k = 0..7 and CP(2m + bit m of j) for m = 0..2; the bytes are LP7..LP0, LP15..LP8 and
// CP5..CP0 followed by two zero bits, each complemented.
inline std::array<uint8_t, 3> SmartMediaModel(const uint8_t* d) {
  uint32_t lp[16] = {};
  uint32_t cp[6] = {};
  for (uint32_t p = 0; p < 256; ++p) {
    for (uint32_t j = 0; j < 8; ++j) {
      if (((d[p] >> j) & 1u) == 0) continue;
      for (uint32_t k = 0; k < 8; ++k) lp[2 * k + ((p >> k) & 1u)] ^= 1;
      for (uint32_t m = 0; m < 3; ++m) cp[2 * m + ((j >> m) & 1u)] ^= 1;
    }
  }
  uint32_t b0 = 0, b1 = 0, b2 = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    b0 |= lp[k] << k;
    b1 |= lp[8 + k] << k;
  }
  for (uint32_t m = 0; m < 6; ++m) b2 |= cp[m] << (m + 2);
  return {static_cast<uint8_t>(~b0), static_cast<uint8_t>(~b1), static_cast<uint8_t>(~b2)};
}

}  // namespace partition_test
