// Test-side model of the "V8200 Multiple Partition style" table block, written from the format:
// the signature page and the table page (the parity by a bit-serial division by the BCH
// generator built from GF(2^13)). Used by the in-process jobs (test_v8200.cpp) and by the jobs
// run through the nandprog program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/ecc/BchModel.h"

namespace v8200_model {

using Bytes = std::vector<uint8_t>;

// BCH t = 4 over GF(2^13), x^13 + x^4 + x^3 + x + 1, the data bits most significant first; the
// 52 remainder bits from x^51 down.
inline Bytes Parity(const uint8_t* data, size_t n) {
  static const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(13, 0x201B, 4);
  return ecc_test::PackFromTop(ecc_test::BchRemainderModel(ecc_test::BitsMsbFirst(data, n), g), 7);
}

inline void AddParity(Bytes& p) {
  for (int k = 0; k < 4; ++k) {
    const Bytes par = Parity(p.data() + 519 * k, 512);
    std::copy(par.begin(), par.end(), p.begin() + 519 * k + 512);
  }
  const Bytes par = Parity(p.data() + 2076, 29);
  std::copy(par.begin(), par.end(), p.begin() + 2105);
}
// Page 0 of the table block.
inline Bytes SignaturePage() {
  Bytes p(2112, 0xFF);
  p[3] = 0;
  p[28] = p[29] = 0xBB;
  p[30] = p[31] = 0xAC;
  AddParity(p);
  return p;
}
// Page 1 of the table block: one entry a bad block.
inline Bytes TablePage(const std::vector<uint32_t>& bad) {
  Bytes p(2112, 0xFF);
  p[2084] = p[2085] = 0xBB;
  p[2086] = p[2087] = 0xAC;
  for (uint32_t c : bad) p[519 * (c / 256) + 2 * (c % 256) + 1] = 0x3F;
  AddParity(p);
  return p;
}
inline Bytes Swapped(Bytes p) {
  for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
  return p;
}

}  // namespace v8200_model
