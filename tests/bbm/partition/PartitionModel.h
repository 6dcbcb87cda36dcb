// Models of the partition-scheme tests, written from the table's rules: the QMP table's
// settings, the k-th good block from a start, and where the QMP walk puts and reads each logical
// block on a socket with given bad blocks. Used by the in-process jobs (PartitionJob.h) and by
// the jobs run through the nandprog program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace partition_test {

using Settings = std::vector<std::pair<std::string, uint32_t>>;
constexpr uint32_t kUnmapped = 0xFFFFFFFF;

// The 48 settings of a 16-entry QMP table under the given key names ("... %d Start" etc., numbered
// from 1): the listed partitions, every other entry unused (Start and End 0xFFFFFFFF, Length 0).
struct Part {
  uint32_t start, end, length;
};
inline Settings QmpTable(const std::vector<Part>& parts, const char* prefix = "QMP Partition",
                         uint32_t entries = 16, uint32_t first = 1) {
  Settings s;
  for (uint32_t j = 0; j < entries; ++j) {
    const Part p = j < parts.size() ? parts[j] : Part{kUnmapped, kUnmapped, 0};
    const std::string n = std::string(prefix) + " " + std::to_string(j + first);
    s.push_back({n + " Start", p.start});
    s.push_back({n + " End", p.end});
    s.push_back({n + " Length", p.length});
  }
  return s;
}
// The N partitions in pages under the "SMP Partition" keys.
inline Settings SmpTable(const std::vector<Part>& pages) {
  Settings s = {{"SMP Partition Number", static_cast<uint32_t>(pages.size())}};
  for (size_t j = 0; j < pages.size(); ++j) {
    const std::string n = "SMP Partition " + std::to_string(j + 1);
    s.push_back({n + " Start", pages[j].start});
    s.push_back({n + " End", pages[j].end});
    s.push_back({n + " Length", pages[j].length});
  }
  return s;
}
inline bool Has(const std::vector<uint32_t>& v, uint32_t b) {
  return std::find(v.begin(), v.end(), b) != v.end();
}
// The k-th good block (k from 0) at or above `start` on a device with these bad blocks.
inline uint32_t KthGoodFrom(const std::vector<uint32_t>& bad, uint32_t start, uint32_t k) {
  for (uint32_t b = start;; ++b) {
    if (Has(bad, b)) continue;
    if (k-- == 0) return b;
  }
}
// The n-th good block (n from 0) at or below `top`, counted downwards; kUnmapped when none.
inline uint32_t NthGoodDown(const std::vector<uint32_t>& bad, uint32_t top, uint32_t n) {
  for (uint32_t b = top + 1; b-- > 0;) {
    if (Has(bad, b)) continue;
    if (n-- == 0) return b;
  }
  return kUnmapped;
}
// The n highest good blocks from `top` down to `low`, highest first.
inline std::vector<uint32_t> TopGood(const std::vector<uint32_t>& bad, uint32_t top, uint32_t n,
                                     uint32_t low = 0) {
  std::vector<uint32_t> out;
  for (uint32_t b = top + 1; b-- > low && out.size() < n;)
    if (!Has(bad, b)) out.push_back(b);
  return out;
}
// Where a QMP table puts logical block l on a socket with these bad blocks: the (l - Start)-th
// good block from Start for a data block of a partition, nowhere otherwise.
inline uint32_t QmpPhys(const std::vector<Part>& parts, const std::vector<uint32_t>& bad, uint32_t l) {
  for (const Part& p : parts) {
    if (l >= p.start && l < p.start + p.length) return KthGoodFrom(bad, p.start, l - p.start);
  }
  return kUnmapped;
}
// Where a read takes logical block l from under the QMP walk: for each used partition (a later one
// over an earlier one) the map entries Start..End take the good blocks from Start in order, the
// data blocks first and the spare room behind them; with `stopAtEnd` an entry whose block lies
// beyond End has none.
inline uint32_t QmpReadPhys(const std::vector<Part>& parts, const std::vector<uint32_t>& bad, uint32_t l,
                            bool stopAtEnd = false) {
  uint32_t p = kUnmapped;
  for (const Part& part : parts) {
    if (part.start == kUnmapped || l < part.start || l > part.end) continue;
    p = KthGoodFrom(bad, part.start, l - part.start);
    if (stopAtEnd && p > part.end) p = kUnmapped;
  }
  return p;
}
inline Settings operator+(Settings a, const Settings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace partition_test
