#include "bbm/reserved/BBListWalk.h"

#include <algorithm>

namespace {
constexpr uint32_t kNone = BadBlockMgr::NO_BLOCK;
}  // namespace

BBListWalk BBListWalk::Of(const BadBlockMgr& mgr, int dut) {
  if (dut < 0 || dut >= BadBlockMgr::MAX_SOCKET_NUM) return BBListWalk(nullptr, 0);
  return BBListWalk(mgr.m_bad_blk_list_p[dut], std::min(mgr.m_bad_blk_cnt[dut], mgr.m_bad_blk_list_cap));
}

uint32_t BBListWalk::LowerBound(uint32_t blk) const {
  uint32_t lo = 0;
  uint32_t hi = m_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (m_list_p[mid].block < blk)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

const BBListWalk::Entry* BBListWalk::Find(uint32_t blk) const {
  const uint32_t k = LowerBound(blk);
  return (k < m_count && m_list_p[k].block == blk) ? &m_list_p[k] : nullptr;
}

uint32_t BBListWalk::CountInRange(uint32_t lo, uint32_t end) const {
  if (lo >= end) return 0;
  uint32_t n = 0;
  uint32_t last = kNone;  // duplicates count once
  for (uint32_t k = LowerBound(lo); k < m_count && m_list_p[k].block < end; ++k) {
    if (m_list_p[k].block != last) ++n;
    last = m_list_p[k].block;
  }
  return n;
}

uint32_t BBListWalk::FirstGoodUp(uint32_t from, uint32_t end) const {
  return NthGoodUp(from, 0, end);
}

uint32_t BBListWalk::FirstGoodDown(uint32_t from, uint32_t floor) const {
  return NthGoodDown(from, 0, floor);
}

uint32_t BBListWalk::NthGoodUp(uint32_t from, uint32_t n, uint32_t end) const {
  // Walk the listed blocks from `from` on: each gap of good blocks before a listed block takes
  // its share of n.
  uint64_t pos = from;
  uint64_t left = n;
  for (uint32_t k = LowerBound(from); k < m_count && m_list_p[k].block < end; ++k) {
    const uint32_t bad = m_list_p[k].block;
    if (bad < pos) continue;  // a duplicate
    const uint64_t gap = bad - pos;
    if (left < gap) break;
    left -= gap;
    pos = static_cast<uint64_t>(bad) + 1;
  }
  const uint64_t answer = pos + left;
  return answer < end ? static_cast<uint32_t>(answer) : kNone;
}

uint32_t BBListWalk::NthGoodDown(uint32_t from, uint32_t n, uint32_t floor) const {
  if (from < floor || from == kNone) return kNone;
  // Walk the listed blocks from `from` downward.
  int64_t pos = from;
  int64_t left = n;
  int64_t k = static_cast<int64_t>(LowerBound(from + 1)) - 1;  // last entry <= from
  for (; k >= 0 && m_list_p[k].block >= floor; --k) {
    const int64_t bad = m_list_p[k].block;
    if (bad > pos) continue;  // a duplicate
    const int64_t gap = pos - bad;
    if (left < gap) break;
    left -= gap;
    pos = bad - 1;
  }
  const int64_t answer = pos - left;
  return answer >= static_cast<int64_t>(floor) ? static_cast<uint32_t>(answer) : kNone;
}

uint32_t BBListWalk::FirstGoodRunUp(uint32_t from, uint32_t n, uint32_t end) const {
  uint64_t start = from;
  for (uint32_t k = LowerBound(from); k < m_count; ++k) {
    const uint32_t bad = m_list_p[k].block;
    if (bad < start) continue;  // a duplicate
    if (bad >= start + n) break;
    start = static_cast<uint64_t>(bad) + 1;  // the run would contain `bad`: restart above it
  }
  return start + n <= end ? static_cast<uint32_t>(start) : kNone;
}
