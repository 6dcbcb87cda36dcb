// "Samsung PocketMory Filesystem" and "Skip HCC EFFS" through the built nandprog program, on
// devices of the geometry form with four sockets whose bad blocks differ: each socket's dump
// holds the image's blocks where the scheme places them and the pages the scheme builds for that
// socket (the VFL context record and its marker; the bad-block list page), the other good
// blocks are erased, and each socket's read gives those pages back at their logical places.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NandprogRun.h"
#include "bbm/fs/hcc_effs_ref.h"
#include "bbm/fs/pocketmory_ref.h"
#include "stdnand/StdNandFixture.h"

namespace nandprog_test {
namespace {

using Bads = std::array<std::vector<uint32_t>, 4>;  // by socket

bool Erased(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::all_of(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n),
                     [](uint8_t b) { return b == 0xFF; });
}
bool Holds(const std::vector<uint8_t>& v, size_t at, const std::vector<uint8_t>& want) {
  return v.size() >= at + want.size() &&
         std::equal(want.begin(), want.end(), v.begin() + static_cast<long>(at));
}

// A bank of 16 blocks: areas 1, 2..3, 4, 5..6, 7..9, 10..11, 12..15 with pads 3, 6, 9, 11 and 15;
// plane factor 2, so partition 5 gives the block pairs (7, 8) and (9).
TEST_F(NandprogTest, PocketMoryJobWritesEachSocketsRecordAndMarker) {
  const pocketmory_ref::Layout lay{
      {{{1, 1, 1}, {2, 3, 1}, {4, 4, 1}, {5, 6, 1}, {7, 9, 2}, {10, 11, 1}, {12, 15, 3}}}, 1, 16, 2, 128};
  const Bads bad = {{{}, {2, 8, 11}, {5, 13}, {10}}};
  constexpr uint32_t kBlocks = 16;
  const uint32_t block_bytes = lay.BlockBytes();
  // Pages 0 and 1 of every block carry data, the others are erased.
  std::vector<uint8_t> image(size_t{kBlocks} * block_bytes, 0xFF);
  const std::vector<uint8_t> data =
      stdnand_test::AsymmetricImage(size_t{kBlocks} * 2 * pocketmory_ref::kPageBytes,
                                    pocketmory_ref::kPageBytes, pocketmory_ref::kMain, 0x6f, 16);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    std::copy_n(data.begin() + static_cast<long>(b) * 2 * pocketmory_ref::kPageBytes,
                2 * pocketmory_ref::kPageBytes, image.begin() + static_cast<long>(b) * block_bytes);
  }
  WriteBytes(dir / "image.bin", image);
  std::string job =
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = 16, pages = 128, main_bytes = 2048, spare_bytes = 64, width = 8, max_bad = 4 }\n"
      "[image]\nfile = \"image.bin\"\n[settings]\n";
  for (const auto& [key, value] : pocketmory_ref::Settings(lay.parts, 0x00010000))
    job += "\"" + key + "\" = " + std::to_string(value) + "\n";
  Job("pm.toml", job + SocketTables(bad));
  const ProgResult r = Nandprog("run pm.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Report(dir / "out")["result"], "PASS");

  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const std::string n = std::to_string(s);
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + n + ".bin"));
    const std::vector<uint8_t> read = ReadBytes(dir / "out" / ("socket" + n + ".read.bin"));
    ASSERT_EQ(dump.size(), image.size());
    ASSERT_EQ(read.size(), image.size());
    const std::vector<uint32_t> map = lay.Map(bad[s - 1]);
    std::vector<bool> used(kBlocks, false);
    for (uint32_t l = 0; l < kBlocks; ++l) {
      if (!lay.Selected(l)) continue;
      ASSERT_NE(map[l], pocketmory_ref::kNo) << l;
      used[map[l]] = true;
      for (uint32_t p = 0; p < lay.pages; ++p) {
        const std::vector<uint8_t> want = lay.Want(image, bad[s - 1], l, p);
        const size_t at = size_t{map[l]} * block_bytes + size_t{p} * pocketmory_ref::kPageBytes;
        ASSERT_TRUE(Holds(dump, at, want)) << "logical " << l << " page " << p;
        const size_t back = size_t{l} * block_bytes + size_t{p} * pocketmory_ref::kPageBytes;
        ASSERT_TRUE(Holds(read, back, want)) << "read, logical " << l << " page " << p;
      }
    }
    for (uint32_t b = 0; b < kBlocks; ++b) {
      if (!used[b] && !pocketmory_ref::Bad(bad[s - 1], b)) {
        EXPECT_TRUE(Erased(dump, size_t{b} * block_bytes, block_bytes)) << "block " << b;
      }
    }
  }
  // The record pages differ where the sockets' bad blocks do: socket 2's pair (7, 8) is bad.
  const std::vector<uint8_t> rec2 = lay.Record(bad[1], 0);
  EXPECT_EQ(rec2[2008], 0);
  EXPECT_EQ(rec2[2009], 1);
}

// 32 blocks of 8 pages, at most 4 bad: socket 1 has one more and fails, the others each get
// their own list page in the last page of logical block 0.
TEST_F(NandprogTest, HccEffsJobWritesEachSocketsListPage) {
  constexpr uint32_t kBlocks = 32, kPages = 8, kPage = 2112, kBlock = kPages * kPage, kImageBlocks = 10;
  const Bads bad = {{{4, 5, 6, 7, 8}, {1, 2, 30, 31}, {3, 17}, {}}};
  const std::vector<uint8_t> image =
      stdnand_test::AsymmetricImage(size_t{kImageBlocks} * kBlock, kPage, 2048, 0xa6, 16);
  WriteBytes(dir / "image.bin", image);
  Job("hcc.toml",
      "output = \"out\"\ndumps = true\n"
      "operations = [\"power_up\", \"program\", \"verify\", \"read\", \"power_down\"]\n"
      "device = { blocks = 32, pages = 8, main_bytes = 2048, spare_bytes = 64, width = 8, max_bad = 4 }\n"
      "[image]\nfile = \"image.bin\"\n[settings]\n\"Bad block handling type\" = 166\n" +
          SocketTables(bad));
  const ProgResult r = Nandprog("run hcc.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "FAIL");
  EXPECT_NE(ReadFile(dir / "out" / "eventlog.txt").find("To many bad blocks on Skt1, need:6 blocks"),
            std::string::npos);

  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    EXPECT_EQ(rep["sockets"][s - 1]["result"], s == 1 ? "FAIL" : "PASS");
    const std::string n = std::to_string(s);
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + n + ".bin"));
    ASSERT_EQ(dump.size(), size_t{kBlocks} * kBlock);
    const std::vector<uint32_t>& b = bad[s - 1];
    std::vector<bool> used(kBlocks, false);
    if (s != 1) {
      std::vector<uint8_t> want = image;
      const std::vector<uint8_t> list = hcc_effs_ref::HccPage(b);
      std::copy(list.begin(), list.end(), want.begin() + (kPages - 1) * kPage);
      for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t phys = stdnand_test::SkipPhysOf(b, kBlocks, l);
        used[phys] = true;
        const std::vector<uint8_t> blk(want.begin() + static_cast<long>(l) * kBlock,
                                       want.begin() + static_cast<long>(l + 1) * kBlock);
        EXPECT_TRUE(Holds(dump, size_t{phys} * kBlock, blk)) << "logical " << l;
      }
      EXPECT_TRUE(ReadBytes(dir / "out" / ("socket" + n + ".read.bin")) == want);
    }
    // A failed socket is never programmed; nothing outside the image's blocks is.
    for (uint32_t k = 0; k < kBlocks; ++k) {
      if (!used[k] && std::find(b.begin(), b.end(), k) == b.end()) {
        EXPECT_TRUE(Erased(dump, size_t{k} * kBlock, kBlock)) << "block " << k;
      }
    }
  }
}

}  // namespace
}  // namespace nandprog_test
