// The object pool: rounding, exact fit, the block limit, newest-first freeing, and the module's
// own instance.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../include/PhapiTestBoard.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"

namespace {

using testing_support::PhapiTest;

// The controller's own pool: 14,336 bytes in 4-byte steps.
class PoolTest : public PhapiTest {
 protected:
  static constexpr size_t kCap = 14336;
  BufPool pool{kCap, 4};

  ptrdiff_t Off(const void* p) const {
    return static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(pool.Base());
  }

  // Runs f, which must raise through the host; answers the error.
  template <typename F>
  sim::HostError Raised(F f) {
    try {
      f();
    } catch (const sim::HostError& e) {
      return e;
    }
    ADD_FAILURE() << "nothing raised";
    return {};
  }
};

TEST_F(PoolTest, BlocksStartAtMultiplesOfFourAndSizeZeroTakesFour) {
  Register();
  struct Case {
    uint32_t size;
    ptrdiff_t start;
  } cases[] = {{0, 0}, {5, 4}, {1, 12}, {4, 16}, {3, 20}, {7, 24}, {8, 32}, {1, 40}};
  for (const Case& c : cases) EXPECT_EQ(Off(pool.Get(c.size)), c.start) << c.size;
  EXPECT_EQ(pool.Used(), 44u);
  EXPECT_EQ(pool.LiveBlocks(), 8u);
}

TEST_F(PoolTest, ExactFitSucceedsAndOneByteMoreIsRefusedWithNothingChanged) {
  Register();
  struct Case {
    uint32_t first;   // a block already live (0: none)
    uint32_t second;  // the request under test
    bool fits;
  } cases[] = {
      {0, 14336, true},    {0, 14333, true},  {0, 14337, false},  {100, 14236, true},
      {100, 14237, false}, {99, 14236, true}, {99, 14237, false}, {0, 0xFFFFFFFFu, false},
      {14332, 4, true},    {14332, 5, false}, {14333, 0, false},
  };
  for (const Case& c : cases) {
    BufPool p(kCap, 4);
    if (c.first != 0) p.Get(c.first);
    const size_t used = p.Used();
    const uint32_t live = p.LiveBlocks();
    if (c.fits) {
      EXPECT_NO_THROW(p.Get(c.second)) << c.first << "+" << c.second;
      EXPECT_EQ(p.Used(), kCap) << c.first << "+" << c.second;
    } else {
      sim::HostError e = Raised([&] { p.Get(c.second); });
      EXPECT_EQ(e.code, 31u);
      uint32_t asked = c.second == 0 ? 1 : c.second;
      EXPECT_EQ(e.text, "unable to alloc " + std::to_string(asked) + " bytes");
      EXPECT_EQ(p.Used(), used);
      EXPECT_EQ(p.LiveBlocks(), live);
    }
  }
}

TEST_F(PoolTest, FifteenthBlockIsRefusedAndAFreedBlockIsReused) {
  Register();
  std::vector<void*> blocks;
  for (int i = 0; i < 14; ++i) blocks.push_back(pool.Get(16));
  sim::HostError e = Raised([&] { pool.Get(1); });
  EXPECT_EQ(e.code, 31u);
  EXPECT_EQ(e.text, "too many elements allocated");
  EXPECT_EQ(e.file, "hwapi/BufPool");
  EXPECT_EQ(pool.LiveBlocks(), 14u);
  pool.Free(blocks.back());
  EXPECT_EQ(pool.Get(100), blocks.back());
}

TEST_F(PoolTest, FreeChecksTheNewestBlockAndAnEmptyFreeOnlyLogs) {
  Register();
  void* a = pool.Get(8);
  void* b = pool.Get(8);
  for (void* wrong : {a, static_cast<void*>(nullptr), static_cast<void*>(static_cast<uint8_t*>(b) + 4)}) {
    sim::HostError e = Raised([&] { pool.Free(wrong); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: pBuf==newest block");
    EXPECT_EQ(pool.LiveBlocks(), 2u);
  }
  pool.Free(b);
  pool.Free(a);
  EXPECT_EQ(pool.Used(), 0u);
  rt.ClearDebugText();
  EXPECT_NO_THROW(pool.Free(a));
  EXPECT_EQ(rt.DebugText(), "LM_Phapi::AlignedBufFree: no block to free\n");
  EXPECT_EQ(host.Errors().size(), 3u);
}

TEST_F(PoolTest, WithoutHostAFullPoolThrowsTheModuleError) {
  for (int i = 0; i < 14; ++i) pool.Get(1);
  rt.ClearDebugText();
  try {
    pool.Get(1);
    FAIL() << "no raise";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.code, 31u);
    EXPECT_EQ(e.text, "too many elements allocated");
    EXPECT_EQ(rt.DebugText(),
              "Error at hwapi/BufPool line " + std::to_string(e.line) + ": too many elements allocated\n");
  }
  EXPECT_EQ(pool.LiveBlocks(), 14u);
}

// The module's own pool aligns for any object and is reached through the board object.
TEST_F(PoolTest, ModulePoolAlignsForAnyObject) {
  BufPool& mp = LM_Phapi::Pool();
  EXPECT_EQ(mp.Granularity(), alignof(std::max_align_t));
  EXPECT_EQ(mp.Capacity(), LM_Phapi::kPoolCapacity);
  void* a = LM_Phapi::AlignedBufGet(1);
  void* b = LM_Phapi::AlignedBufGet(3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a),
            static_cast<ptrdiff_t>(alignof(std::max_align_t)));
  LM_Phapi::AlignedBufFree(b);
  LM_Phapi::AlignedBufFree(a);
  EXPECT_EQ(mp.LiveBlocks(), 0u);
}

}  // namespace
