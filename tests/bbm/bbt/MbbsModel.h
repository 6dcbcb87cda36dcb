// Test-side model of the MBBS table scheme, written from its definitions: the physical table
// page of either copy (2-bit map, signature, version, BCH-4 parity by a bit-serial division,
// the physical sector layout), the "ALG_MBBS: Partition %d" settings, and where each logical
// block lands on a socket with given bad blocks (partition 0 in place, the later ones
// skip-mapped inside their range, the two copies on the highest good blocks of the last four).
// Used by the in-process jobs (test_mbbs.cpp) and by the jobs run through the nandprog program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/partition/PartitionModel.h"
#include "tests/ecc/BchModel.h"

namespace mbbs_model {

using Bytes = std::vector<uint8_t>;
using partition_test::Has;
using partition_test::KthGoodFrom;
using partition_test::kUnmapped;

// BCH t = 4 over GF(2^13), x^13 + x^4 + x^3 + x + 1, the data bits most significant first; the
// 52 remainder bits from x^51 down.
inline Bytes Parity8(const uint8_t* data) {
  static const std::vector<uint8_t> g = ecc_test::BchGeneratorModel(13, 0x201B, 4);
  return ecc_test::PackFromTop(ecc_test::BchRemainderModel(ecc_test::BitsMsbFirst(data, 512), g), 8);
}

// The physical table page of one copy; `odd` gives blocks a pair other than 00 or 11.
inline Bytes TablePage(const std::vector<uint32_t>& bad, bool second, uint8_t version,
                       const std::vector<std::pair<uint32_t, uint8_t>>& odd = {}) {
  Bytes logical(2112, 0xFF);
  for (uint32_t b : bad) logical[b / 4] = static_cast<uint8_t>(logical[b / 4] & ~(3u << (2 * (b % 4))));
  for (const auto& [b, v] : odd)
    logical[b / 4] = static_cast<uint8_t>((logical[b / 4] & ~(3u << (2 * (b % 4)))) | v << (2 * (b % 4)));
  const char* sig = second ? "1tbB" : "Bbt0";
  std::copy(sig, sig + 4, logical.begin() + 2048 + 56);
  logical[2048 + 60] = version;
  Bytes phys(2112, 0xFF);
  for (int s = 0; s < 4; ++s) {
    std::copy(logical.begin() + 512 * s, logical.begin() + 512 * (s + 1), phys.begin() + 520 * s);
    const Bytes p = Parity8(logical.data() + 512 * s);
    std::copy(p.begin(), p.end(), phys.begin() + 520 * s + 512);
  }
  std::copy(logical.begin() + 2048 + 32, logical.end(), phys.begin() + 2080);
  return phys;
}

// Byte pairs exchanged, as the table page goes to a 16-bit device.
inline Bytes Swapped(Bytes p) {
  for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
  return p;
}

struct MPart {
  uint32_t start, length, size;
};
inline partition_test::Settings MbbsTable(const std::vector<MPart>& parts) {
  partition_test::Settings s;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string n = "ALG_MBBS: Partition " + std::to_string(k);
    s.push_back({n + " Start", parts[k].start});
    s.push_back({n + " Length", parts[k].length});
    s.push_back({n + " Size", parts[k].size});
  }
  return s;
}

// Partition 0 in place (groups), the later ones skip-mapped inside their range.
inline uint32_t Where(const std::vector<MPart>& parts, const std::vector<uint32_t>& bad, uint32_t l) {
  for (size_t k = 0; k < parts.size(); ++k) {
    const MPart& p = parts[k];
    if (l < p.start || l >= p.start + p.length) continue;
    if (k == 0) return Has(bad, l) ? kUnmapped : l;
    return KthGoodFrom(bad, p.start, l - p.start);
  }
  return kUnmapped;
}
// The blocks of the two copies: the highest good blocks among the four ending at `top`.
inline std::vector<uint32_t> Tables(const std::vector<uint32_t>& bad, uint32_t top = 1023) {
  std::vector<uint32_t> t;
  for (uint32_t b = top; b + 4 > top && t.size() < 2; --b)
    if (!Has(bad, b)) t.push_back(b);
  return t;
}

}  // namespace mbbs_model
