// Walks over one socket's bad-block list for the reserved-area schemes: is a block listed, where is
// the first good block from b upward or downward, which is the n-th good block, how many listed
// blocks lie in a range, where does a run of n good blocks begin.
//
// The per-socket lists are kept sorted ascending and without duplicates; the routines rely on that
// order (binary search, one pass over the entries) and on nothing else. Every routine is bounded by
// the range it is given and answers BadBlockMgr::NO_BLOCK when the range holds no answer, so no walk
// runs past the device or wraps below block 0.
//
// Ranges: upward walks search [from, end) (end exclusive), downward walks search [floor, from] (floor
// inclusive, from included), counts cover [lo, end).
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBListWalk {
 public:
  using Entry = BadBlockMgr::BB_LIST_ENTRY;

  BBListWalk(const Entry* list, uint32_t count) : m_list_p(list), m_count(list == nullptr ? 0 : count) {}
  // The stored entries of DUT `dut` of a scheme (count bounded by the list's capacity).
  static BBListWalk Of(const BadBlockMgr& mgr, int dut);

  uint32_t Count() const { return m_count; }
  const Entry& operator[](uint32_t k) const { return m_list_p[k]; }

  // The entry of `blk`, or null when the block is not listed.
  const Entry* Find(uint32_t blk) const;
  bool IsListed(uint32_t blk) const { return Find(blk) != nullptr; }
  // Listed blocks b with lo <= b < end.
  uint32_t CountInRange(uint32_t lo, uint32_t end) const;
  // The first good block b with from <= b < end; NO_BLOCK if none.
  uint32_t FirstGoodUp(uint32_t from, uint32_t end) const;
  // The first good block b with floor <= b <= from, searching downward; NO_BLOCK if none.
  uint32_t FirstGoodDown(uint32_t from, uint32_t floor) const;
  // The n-th good block (n = 0: the first) at or above `from`, below `end`; NO_BLOCK if none.
  uint32_t NthGoodUp(uint32_t from, uint32_t n, uint32_t end) const;
  // The n-th good block (n = 0: the first) at or below `from`, not below `floor`; NO_BLOCK if none.
  uint32_t NthGoodDown(uint32_t from, uint32_t n, uint32_t floor) const;
  // The first block f with from <= f and f + n <= end such that f .. f + n - 1 are all good;
  // NO_BLOCK if none (n = 0 answers `from` when from <= end).
  uint32_t FirstGoodRunUp(uint32_t from, uint32_t n, uint32_t end) const;

 private:
  // Index of the first entry whose block is >= blk (Count() when none).
  uint32_t LowerBound(uint32_t blk) const;

  const Entry* m_list_p;
  uint32_t m_count;
};
