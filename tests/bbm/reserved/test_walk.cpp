// The bad-block list walks, against a plain block-by-block model over the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "bbm/reserved/BBListWalk.h"

namespace {

// Checks BBListWalk on fixed lists with hand-worked answers, on a null list, on seeded random
// lists compared with Model's loops, and through BBListWalk::Of on a manager's stored list. In
// these walks the start block is itself a candidate, an upper bound is exclusive, a downward floor
// is inclusive, and kNone reports that no block qualifies.
constexpr uint32_t kNone = BadBlockMgr::NO_BLOCK;
using Entry = BadBlockMgr::BB_LIST_ENTRY;

// Keeps the order given without sorting, so callers pass ascending blocks. The replacement 1000 +
// b ties each entry to its block, so a lookup shows which entry it hit.
std::vector<Entry> ListOf(std::initializer_list<uint32_t> blocks) {
  std::vector<Entry> list;
  for (uint32_t b : blocks) list.push_back({b, 1000 + b});
  return list;
}

// The model: a set of bad blocks and plain loops.
struct Model {
  // Iterates in ascending order without duplicates, which the random test relies on when it copies
  // the set into a list.
  std::set<uint32_t> bad;
  bool Good(uint32_t b) const { return bad.count(b) == 0; }
  // n is a zero-based index among good blocks: the && lowers it on good blocks only. With 5 and 6
  // bad, from 4 and n 1, block 4 takes n to 0 and 7 is returned.
  uint32_t NthUp(uint32_t from, uint32_t n, uint32_t end) const {
    for (uint32_t b = from; b < end; ++b)
      if (Good(b) && n-- == 0) return b;
    return kNone;
  }
  uint32_t NthDown(uint32_t from, uint32_t n, uint32_t floor) const {
    // Signed 64-bit, so with floor 0 the counter can reach -1 and end the loop; an unsigned one
    // would wrap and stay at or above 0.
    for (int64_t b = from; b >= static_cast<int64_t>(floor); --b)
      if (Good(static_cast<uint32_t>(b)) && n-- == 0) return static_cast<uint32_t>(b);
    return kNone;
  }
  uint32_t Count(uint32_t lo, uint32_t end) const {
    uint32_t n = 0;
    for (uint32_t b = lo; b < end; ++b) n += Good(b) ? 0 : 1;
    return n;
  }
  uint32_t Run(uint32_t from, uint32_t n, uint32_t end) const {
    // The 64-bit sum f + n cannot wrap. A run of length 0 fits at once, so from is returned even
    // when it is bad, provided from <= end.
    for (uint64_t f = from; f + n <= end; ++f) {
      bool ok = true;
      for (uint64_t b = f; b < f + n; ++b) ok = ok && Good(static_cast<uint32_t>(b));
      if (ok) return static_cast<uint32_t>(f);
    }
    return kNone;
  }
};

TEST(BBListWalk, KnownAnswers) {
  const std::vector<Entry> list = ListOf({0, 5, 6, 9, 1023});
  const BBListWalk w(list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_TRUE(w.IsListed(6));
  EXPECT_FALSE(w.IsListed(7));
  ASSERT_NE(w.Find(9), nullptr);
  EXPECT_EQ(w.Find(9)->repl_block, 1009u);
  EXPECT_EQ(w.FirstGoodUp(0, 1024), 1u);
  EXPECT_EQ(w.FirstGoodUp(5, 1024), 7u);
  EXPECT_EQ(w.FirstGoodUp(5, 7), kNone);  // bounded: 5 and 6 are bad, 7 is outside
  EXPECT_EQ(w.FirstGoodDown(1023, 1000), 1022u);
  EXPECT_EQ(w.FirstGoodDown(6, 5), kNone);
  EXPECT_EQ(w.FirstGoodDown(0, 0), kNone);  // never wraps below block 0
  EXPECT_EQ(w.NthGoodUp(4, 1, 1024), 7u);   // 4, then 7
  EXPECT_EQ(w.NthGoodUp(4, 3, 1024), 10u);  // 4, 7, 8, 10
  EXPECT_EQ(w.NthGoodDown(10, 2, 0), 7u);   // 10, 8, 7
  EXPECT_EQ(w.CountInRange(5, 10), 3u);
  EXPECT_EQ(w.CountInRange(10, 5), 0u);
  EXPECT_EQ(w.FirstGoodRunUp(3, 3, 1024), 10u);  // 3-4 too short, 7-8 too short
  // Block 1023 is listed, so four blocks from 1020 fail, while three end at 1022 and fit.
  EXPECT_EQ(w.FirstGoodRunUp(1020, 4, 1024), kNone);
  EXPECT_EQ(w.FirstGoodRunUp(1020, 3, 1024), 1020u);
}

TEST(BBListWalk, EmptyAndNullLists) {
  const BBListWalk w(nullptr, 7);
  EXPECT_EQ(w.Count(), 0u);
  EXPECT_EQ(w.NthGoodUp(3, 2, 10), 5u);
  // Blocks 3 to 9 hold indexes 0 to 6, so index 7 runs out.
  EXPECT_EQ(w.NthGoodUp(3, 7, 10), kNone);
  EXPECT_EQ(w.NthGoodDown(3, 3, 0), 0u);
  EXPECT_EQ(w.NthGoodDown(3, 4, 0), kNone);
  EXPECT_EQ(w.NthGoodUp(0xFFFFFFF0u, 20, 0xFFFFFFFFu), kNone);  // no wrap at the top
}

// Random sorted, duplicate-free lists: every routine agrees with the model everywhere.
TEST(BBListWalk, AgreesWithModelOnRandomLists) {
  std::mt19937 rng(12345);
  constexpr uint32_t kBlocks = 64;
  for (int round = 0; round < 60; ++round) {
    Model m;
    const int n = static_cast<int>(rng() % 40);
    // Repeated draws collapse in the set, so a list may be shorter than n, or empty when n is 0.
    for (int k = 0; k < n; ++k) m.bad.insert(rng() % kBlocks);
    std::vector<Entry> list;
    for (uint32_t b : m.bad) list.push_back({b, 0});
    const BBListWalk w(list.data(), static_cast<uint32_t>(list.size()));
    for (uint32_t from = 0; from < kBlocks; ++from) {
      // The same bound serves as exclusive end and as inclusive floor, so empty ranges are
      // compared in both directions.
      for (uint32_t bound = 0; bound <= kBlocks; bound += 7) {
        for (uint32_t k = 0; k < 6; ++k) {
          ASSERT_EQ(w.NthGoodUp(from, k, bound), m.NthUp(from, k, bound)) << from << " " << k << " " << bound;
          ASSERT_EQ(w.NthGoodDown(from, k, bound), m.NthDown(from, k, bound)) << from << " " << k;
          ASSERT_EQ(w.FirstGoodRunUp(from, k, bound), m.Run(from, k, bound)) << from << " " << k;
        }
        ASSERT_EQ(w.CountInRange(from, bound), m.Count(from, bound));
      }
      ASSERT_EQ(w.IsListed(from), !m.Good(from));
    }
  }
}

// A scheme's list is read through its stored count, bounded by the list's capacity.
TEST(BBListWalk, OfReadsStoredEntriesOnly) {
  BadBlockMgr::BB_LIST_ENTRY entries[3] = {{2, 0}, {4, 0}, {0, 0}};
  struct Probe : BadBlockMgr {
    Probe() : BadBlockMgr(16, 16, 4, 2, 512, 16, nullptr, 8, 0, 0, 0, 0, 0, 0) {}
    void BlockNumTranslate(uint32_t, uint32_t*) override {}
    uint32_t NumBlocksProgGet() override { return 0; }
    uint32_t NumBlocksReadGet() override { return 0; }
  } probe;
  probe.m_bad_blk_list_p[1] = entries;
  probe.m_bad_blk_cnt[1] = 9;  // more than stored: bounded by the capacity
  probe.m_bad_blk_list_cap = 2;
  const BBListWalk w = BBListWalk::Of(probe, 1);
  EXPECT_EQ(w.Count(), 2u);
  EXPECT_EQ(w.FirstGoodUp(0, 16), 0u);  // the third (unstored) entry 0 is not read
  // Blocks 2 and 4 are listed, so 3 is index 0 and 5 is index 1.
  EXPECT_EQ(w.NthGoodUp(2, 1, 16), 5u);
  EXPECT_EQ(BBListWalk::Of(probe, 4).Count(), 0u);
  // entries is a local array, so its pointer is taken out before probe is destroyed.
  probe.m_bad_blk_list_p[1] = nullptr;
}

}  // namespace
