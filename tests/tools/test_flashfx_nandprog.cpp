// The FlashFX families through the built nandprog program: a "Datalight FlashFX Pro 3.0" job and
// a "Datalight FlashFX Pro 3.3" job on a device of the geometry form, four sockets with different
// bad blocks; each socket reads its image back and its dump holds the map copy or the header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

constexpr uint32_t kBlocks = 256, kPages = 16, kMain = 2048, kSpare = 64;
constexpr uint64_t kBlockBytes = uint64_t{kMain + kSpare} * kPages;

std::string FlashFxJob(uint32_t id, uint32_t imageBlocks) {
  return "output = \"out\"\noperations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
         "dumps = true\n"
         "device = { blocks = 256, pages = 16, main_bytes = 2048, spare_bytes = 64, width = 8 }\n"
         "[image]\npattern = \"counter\"\nblocks = " +
         std::to_string(imageBlocks) + "\n[settings]\n\"Bad block handling type\" = " + std::to_string(id) +
         "\n[sockets.1]\nbad_blocks = []\n[sockets.2]\nbad_blocks = [3]\n[sockets.3]\nbad_blocks = [255]\n"
         "[sockets.4]\nbad_blocks = [7, 20]\n";
}

TEST_F(NandprogTest, FlashFx30JobWritesTheMapCopiesAndReadsTheImageBack) {
  // 256 blocks: R 6, 250 data blocks; the image covers them and the two copy blocks.
  Job("fx.toml", FlashFxJob(0x4c, 252));
  const ProgResult r = Nandprog("run fx.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path out = dir / "out";
  EXPECT_EQ(Report(out)["result"], "PASS");
  const std::vector<uint8_t> image = CounterImage(uint64_t{250} * kPages, kMain, kSpare);
  const uint32_t copyBase[4] = {254, 254, 253, 254};  // socket 3: the last block bad
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    const std::string n = std::to_string(s);
    // The read covers the 250 data blocks.
    EXPECT_TRUE(ReadBytes(out / ("socket" + n + ".read.bin"), 0, image.size()) == image);
    const std::vector<uint8_t> page =
        ReadBytes(out / ("socket" + n + ".bin"), copyBase[s - 1] * kBlockBytes, kMain);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    ASSERT_EQ(page.size(), kMain);
    EXPECT_TRUE(std::equal(sig, sig + 8, page.begin()));
    EXPECT_EQ(page[14] | page[15] << 8, 0);  // copy 0
  }
  // Socket 2's block 3 went to the top free reserve block (both top blocks hold the copies).
  const std::vector<uint8_t> moved = ReadBytes(out / "socket2.bin", 253 * kBlockBytes, kBlockBytes);
  EXPECT_TRUE(std::equal(moved.begin(), moved.end(), image.begin() + 3 * kBlockBytes));
}

TEST_F(NandprogTest, FlashFx33JobWritesTheHeaderBlock) {
  Job("fx.toml", FlashFxJob(0xce, 256));
  const ProgResult r = Nandprog("run fx.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path out = dir / "out";
  EXPECT_EQ(Report(out)["result"], "PASS");
  const uint32_t header[4] = {254, 254, 253, 254};
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    const std::vector<uint8_t> page =
        ReadBytes(out / ("socket" + std::to_string(s) + ".bin"), header[s - 1] * kBlockBytes, 16);
    ASSERT_EQ(page.size(), 16u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "dBBM5.00");
  }
  const std::vector<uint8_t> image = CounterImage(uint64_t{248} * kPages, kMain, kSpare);
  const std::vector<uint8_t> read = ReadBytes(out / "socket4.read.bin", 0, image.size());
  EXPECT_TRUE(read == image);
}

}  // namespace
}  // namespace nandprog_test
